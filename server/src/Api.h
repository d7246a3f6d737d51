#pragma once

#include "Router.h"

namespace kestrune
{

class Store;
class Mailer;
class Manuals;

/** Puts the /v1/ endpoints into the route table. */
void addRoutes (http::Router& routes, Store& store, Mailer& mailer, const Manuals& manuals);

} // namespace kestrune
