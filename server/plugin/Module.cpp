// The factory entry point of one demo plugin's module; KESTRUNE_PLUGIN_ID names
// the catalog plugin it is built for. The module's load and unload entry points,
// which differ by platform, are in ModuleEntry_linux.cpp and ModuleEntry_windows.cpp.

#include "Factory.h"

#include "pluginterfaces/base/fplatform.h"

static_assert (kestrune::demo::isDemoPlugin (KESTRUNE_PLUGIN_ID), "KESTRUNE_PLUGIN_ID is not a catalog plugin");

extern "C"
{
    SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
    {
        return kestrune::demo::moduleFactory (*kestrune::demo::findDemoClass (KESTRUNE_PLUGIN_ID));
    }
}
