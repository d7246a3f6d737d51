#pragma once

#include "Http.h"

#include <string>

namespace kestrune
{

/** Origins whose pages may call the server: the program's own page origin
    and, for the browser substitute, http(s)://127.0.0.1 and localhost on
    any port. */
bool isAllowedOrigin (const std::string& origin);

/** Answers an OPTIONS preflight: 204 with the CORS headers for an allowed
    origin asking for GET or POST with at most content-type, accept-language
    and authorization; 403 otherwise. */
void answerPreflight (const http::Request& req, http::Response& res);

/** Adds the CORS headers of an ordinary answer to an allowed origin. */
void addCorsHeaders (const http::Request& req, http::Response& res);

} // namespace kestrune
