/*
 * Implements the request and response data passed between handlers and transport, with headers
 * kept as a list and searched in order without letter case. Response's setters keep text body and
 * file exclusive: the last one set wins.
 */
#include "Http.h"

#include <strings.h>
#include <unistd.h>

namespace kestrune::http
{

bool sameName (std::string_view a, std::string_view b)
{
    return a.size() == b.size() && ::strncasecmp (a.data(), b.data(), a.size()) == 0;
}

const std::string& Request::header (std::string_view name) const
{
    // An absent header and an empty one look alike here; hasHeader tells them apart.
    static const std::string none;

    for (auto& [key, value] : headers)
        if (sameName (key, name))
            return value;

    return none;
}

bool Request::hasHeader (std::string_view name) const
{
    for (auto& entry : headers)
        if (sameName (entry.first, name))
            return true;

    return false;
}

FileBody::~FileBody()
{
    if (fd >= 0)
        ::close (fd);
}

void Response::setHeader (std::string name, std::string value)
{
    // Replaces the first match in place, so setting a name twice sends it once.
    for (auto& entry : headers)
        if (sameName (entry.first, name))
        {
            entry.second = std::move (value);
            return;
        }

    headers.emplace_back (std::move (name), std::move (value));
}

void Response::setContent (std::string content, const char* type)
{
    body = std::move (content);
    file.reset();
    setHeader ("Content-Type", type);
}

void Response::setFile (std::shared_ptr<FileBody> content, const char* type)
{
    body.clear();
    file = std::move (content);
    setHeader ("Content-Type", type);
}

void Response::setError (int code, std::string_view error)
{
    status = code;
    // The code goes in unescaped, so it must hold no quotes or backslashes.
    std::string text = R"({"error":")";
    text += error;
    text += "\"}";
    setContent (std::move (text), "application/json");
}

} // namespace kestrune::http
