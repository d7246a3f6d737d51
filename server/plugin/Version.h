#pragma once

#include <string>

namespace kestrune::demo
{

/** The version publishing wrote into this binary ("0" in an unpublished build). */
std::string publishedVersion();

} // namespace kestrune::demo
