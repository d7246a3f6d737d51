#pragma once

#include "DemoClasses.h"

#include "pluginterfaces/base/ipluginbase.h"

namespace kestrune::demo
{

/** The module's factory: two classes, the plugin's processor and its controller,
    named after the catalog and versioned by publishing. One per module, alive
    until the module is unloaded; every call answers it with one more reference. */
Steinberg::IPluginFactory* moduleFactory (const DemoClass& demoClass);

} // namespace kestrune::demo
