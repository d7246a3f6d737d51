// What a Linux host calls after loading the module and before unloading it.
// The plugins keep no state of their own beyond their factory.

#include "pluginterfaces/base/fplatform.h"

extern "C"
{
    SMTG_EXPORT_SYMBOL bool ModuleEntry (void*)
    {
        return true;
    }

    SMTG_EXPORT_SYMBOL bool ModuleExit()
    {
        return true;
    }
}
