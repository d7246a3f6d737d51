#pragma once

#include "Router.h"

#include <string>

namespace kestrune
{

class Store;
class Mailer;
class Manuals;

/** What the endpoints need to know of a web server in front of them. */
struct ApiSettings
{
    /** How archives and manuals leave. Without a prefix the server sends them
        itself; with one (a web server's internal location, "/internal/") the
        answer hands "PREFIX archives/FILE" or "PREFIX manuals/LINE.pdf" to that
        server through X-Accel-Redirect. */
    std::string accelPrefix;

    /** The address of that web server on another machine: for its requests
        the client, whose failures are counted, is the X-Real-IP it sends (as
        for every request through a Unix socket). */
    std::string trustedProxy;
};

/** Puts the /v1/ endpoints into the route table. */
void addRoutes (http::Router& routes, Store& store, Mailer& mailer, const Manuals& manuals, ApiSettings settings = {});

} // namespace kestrune
