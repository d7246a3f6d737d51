#pragma once

#include "TestServer.h"

namespace kestrune::test
{

/** Two instances on one database, each having answered the plugin list
    already: every publish (signed or not) and every build marked
    unavailable, made through either one's store (as the admin commands do),
    is what the very next request to either instance answers, with the
    version and the signature the download carries. */
void catalogChangesReachTheNextRequest (TestServer& a, TestServer& b);

/** A server on a database brought up from an earlier schema version, whose
    session `token` owns bolvar-hall: the list carries the build's signature
    kept from before (none when `kept` is empty), and the next publish is
    what the next list answers, with its signature. */
void anUpgradedDatabaseListsItsBuilds (TestServer& s, const std::string& token, const std::string& kept);

} // namespace kestrune::test
