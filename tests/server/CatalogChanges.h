#pragma once

#include "TestServer.h"

namespace kestrune::test
{

/** Two instances on one database, each having answered the plugin list
    already: every publish and every build marked unavailable, made through
    either one's store (as the admin commands do), is what the very next
    request to either instance answers. */
void catalogChangesReachTheNextRequest (TestServer& a, TestServer& b);

} // namespace kestrune::test
