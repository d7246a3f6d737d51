#pragma once

#include "Router.h"

#include <string>

namespace kestrune
{

class Store;
class Mailer;
class Manuals;

/** How archives and manuals leave. Without a prefix the server sends them
    itself; with one (a web server's internal location, "/internal/") the
    answer hands "PREFIX archives/FILE" or "PREFIX manuals/LINE.pdf" to that
    server through X-Accel-Redirect. */
struct FileSending
{
    std::string accelPrefix;
};

/** Puts the /v1/ endpoints into the route table. */
void addRoutes (http::Router& routes, Store& store, Mailer& mailer, const Manuals& manuals, FileSending sending = {});

} // namespace kestrune
