#pragma once

#include <string>

namespace kestrune
{

/** Where the program finds the files built beside it: first next to its own
    executable (an installed or copied server), else in the build tree. */
std::string defaultPluginFolder();
std::string defaultWindowsPluginFolder();
std::string defaultManualsDir();

} // namespace kestrune
