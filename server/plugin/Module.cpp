// The entry points of one demo plugin's module; KESTRUNE_PLUGIN_ID names the
// catalog plugin it is built for.

#include "Factory.h"

#include "pluginterfaces/base/fplatform.h"

static_assert (kestrune::demo::isDemoPlugin (KESTRUNE_PLUGIN_ID), "KESTRUNE_PLUGIN_ID is not a catalog plugin");

extern "C"
{
    SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
    {
        return kestrune::demo::moduleFactory (*kestrune::demo::findDemoClass (KESTRUNE_PLUGIN_ID));
    }

    SMTG_EXPORT_SYMBOL bool ModuleEntry (void*)
    {
        return true;
    }

    SMTG_EXPORT_SYMBOL bool ModuleExit()
    {
        return true;
    }
}
