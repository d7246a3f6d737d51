// The identifiers of the editor view interfaces, which the SDK's edit controller
// answers queries for; the SDK subset in JUCE leaves their definition to the module.

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/gui/iplugview.h"

namespace Steinberg
{
    DEF_CLASS_IID (IPlugView)
    DEF_CLASS_IID (IPlugFrame)
}
