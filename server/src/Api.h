#pragma once

#include <httplib.h>

namespace kestrune
{

class Store;
class Mailer;
class Manuals;

/** Registers the /v1/ endpoints on a server. */
void addRoutes (httplib::Server& http, Store& store, Mailer& mailer, const Manuals& manuals);

} // namespace kestrune
