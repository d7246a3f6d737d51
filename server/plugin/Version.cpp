#include "Version.h"
#include "DemoClasses.h"

#include "pluginterfaces/base/fplatform.h"

// The field publishing fills. It is volatile so that the compiler never folds
// the build's placeholder into the code that reads it, and used so that it stays
// in the binary even though nothing else names it.
extern "C"
{
    __attribute__ ((used)) SMTG_HIDDEN_SYMBOL
    volatile char kestrunePublishedVersion[kestrune::demo::versionMarkerSize + kestrune::demo::versionFieldSize] = KESTRUNE_VERSION_MARKER "0";
}

namespace kestrune::demo
{

std::string publishedVersion()
{
    std::string version;

    for (auto i = versionMarkerSize; i + 1 < sizeof (kestrunePublishedVersion) && kestrunePublishedVersion[i] != 0; ++i)
        version += kestrunePublishedVersion[i];

    return version.empty() ? std::string ("0") : version;
}

} // namespace kestrune::demo
