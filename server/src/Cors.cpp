/*
 * Decides which page origins may call the server from a browser and writes the headers that say
 * so. For an OPTIONS request answerPreflight must run before addCorsHeaders on the same response,
 * because the latter reads the status to see whether permission was given. Both rely on
 * isAllowedOrigin.
 */
#include "Cors.h"

#include <cctype>

namespace kestrune
{

namespace
{
    bool isPortSuffix (const std::string& text)
    {
        if (text.empty())
            return true;

        if (text[0] != ':' || text.size() < 2 || text.size() > 6)
            return false;

        for (std::size_t i = 1; i < text.size(); ++i)
            if (! std::isdigit ((unsigned char) text[i]))
                return false;

        return true;
    }

    std::string lower (std::string text)
    {
        for (auto& c : text)
            c = (char) std::tolower ((unsigned char) c);

        return text;
    }

    std::string trim (const std::string& text)
    {
        auto begin = text.find_first_not_of (" \t");

        if (begin == std::string::npos)
            return {};

        return text.substr (begin, text.find_last_not_of (" \t") - begin + 1);
    }

    // An empty list is accepted, and so are empty names between commas. "Content-Type, X-Other"
    // passes its first name after lowering and is refused at the second.
    bool requestsOnlyAllowedHeaders (const std::string& list)
    {
        std::size_t start = 0;

        while (start <= list.size())
        {
            auto end = list.find (',', start);
            auto name = lower (trim (list.substr (start, end == std::string::npos ? std::string::npos : end - start)));

            if (! name.empty() && name != "content-type" && name != "accept-language" && name != "authorization")
                return false;

            if (end == std::string::npos)
                break;

            start = end + 1;
        }

        return true;
    }
}

bool isAllowedOrigin (const std::string& origin)
{
    // The page in the program: JUCE's own scheme under WebKitGTK, its reserved
    // https host under WebView2.
    if (origin == "juce://juce.backend" || origin == "https://juce.backend")
        return true;

    for (auto* base : { "http://127.0.0.1", "http://localhost", "https://127.0.0.1", "https://localhost" })
    {
        std::string prefix (base);

        if (origin.rfind (prefix, 0) == 0 && isPortSuffix (origin.substr (prefix.size())))
            return true;
    }

    return false;
}

void answerPreflight (const http::Request& req, http::Response& res)
{
    auto origin = req.header ("Origin");
    auto method = req.header ("Access-Control-Request-Method");

    if (! isAllowedOrigin (origin) || (method != "GET" && method != "POST")
        || ! requestsOnlyAllowedHeaders (req.header ("Access-Control-Request-Headers")))
    {
        res.status = 403;
        res.setError (403, "origin_not_allowed");
        return;
    }

    res.status = 204;
    res.setHeader ("Access-Control-Allow-Methods", "GET, POST");
    res.setHeader ("Access-Control-Allow-Headers", "content-type, accept-language, authorization");
    // In seconds: the browser may reuse this permission for ten minutes before asking again.
    res.setHeader ("Access-Control-Max-Age", "600");
}

void addCorsHeaders (const http::Request& req, http::Response& res)
{
    // Set for refused origins too, since the answer depends on Origin and a cache must not give
    // one origin's answer to another.
    res.setHeader ("Vary", "Origin");
    auto origin = req.header ("Origin");

    // A refused preflight carries no permission at all.
    if (! isAllowedOrigin (origin) || (req.method == "OPTIONS" && res.status != 204))
        return;

    // The header takes a single origin, not a list, so the caller's own is echoed.
    res.setHeader ("Access-Control-Allow-Origin", origin);
    res.setHeader ("Access-Control-Expose-Headers", "x-sha256, x-signature, x-version, content-length, content-disposition");
}

} // namespace kestrune
