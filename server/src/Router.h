#pragma once

#include "Http.h"

#include <functional>
#include <regex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrune::http
{

/** The route table: a method and a path, fixed or a pattern with groups,
    to a handler. Fixed paths are found by one hash look-up. */
class Router
{
public:
    using Handler = std::function<void (const Request&, Response&)>;

    void get (const std::string& path, Handler handler)  { add ("GET", path, std::move (handler)); }
    void post (const std::string& path, Handler handler) { add ("POST", path, std::move (handler)); }

    /** Runs the handler of the request's route and returns true, or returns
        false when no route matches. Fills request.matches. */
    bool dispatch (Request& request, Response& response) const;

private:
    void add (const std::string& method, const std::string& path, Handler handler);

    struct Pattern
    {
        std::string method;
        std::regex expression;
        Handler handler;
    };

    std::unordered_map<std::string, Handler> fixed;   // "METHOD path"
    std::vector<Pattern> patterns;
};

} // namespace kestrune::http
