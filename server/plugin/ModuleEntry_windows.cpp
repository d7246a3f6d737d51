// What a Windows host calls after loading the DLL and before unloading it.
// The plugins keep no state of their own beyond their factory.

#include "pluginterfaces/base/fplatform.h"

extern "C"
{
    SMTG_EXPORT_SYMBOL bool InitDll()
    {
        return true;
    }

    SMTG_EXPORT_SYMBOL bool ExitDll()
    {
        return true;
    }
}
