/*
 * Sends a request to its handler: a path without "(" goes into the hash table, others become
 * patterns, tried in the order added once the table has no match.
 */
#include "Router.h"

namespace kestrune::http
{

void Router::add (const std::string& method, const std::string& path, Handler handler)
{
    // emplace() keeps the first handler when the same fixed route is added twice.
    if (path.find ('(') == std::string::npos)
        fixed.emplace (method + " " + path, std::move (handler));
    else
        patterns.push_back ({ method, std::regex (path), std::move (handler) });
}

bool Router::dispatch (Request& request, Response& response) const
{
    std::string key;
    key.reserve (request.method.size() + 1 + request.path.size());
    key += request.method;
    key += ' ';
    key += request.path;

    if (auto it = fixed.find (key); it != fixed.end())
    {
        request.matches = { request.path };
        it->second (request, response);
        return true;
    }

    for (auto& route : patterns)
    {
        std::smatch match;

        if (route.method != request.method || ! std::regex_match (request.path, match, route.expression))
            continue;

        // Entry 0 is the whole path, as for fixed routes; groups start at 1.
        request.matches.assign (match.begin(), match.end());
        route.handler (request, response);
        return true;
    }

    return false;
}

} // namespace kestrune::http
