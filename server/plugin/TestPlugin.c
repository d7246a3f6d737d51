/* The shared object inside every Linux plugin archive the account server builds.
   It carries the VST3 module entry point, so that an installed bundle can be
   loaded; it describes no audio class, so the factory is empty. */

#define KESTRUNE_EXPORT __attribute__ ((visibility ("default")))

KESTRUNE_EXPORT void* GetPluginFactory (void)
{
    return 0;
}

KESTRUNE_EXPORT int ModuleEntry (void* sharedLibraryHandle)
{
    (void) sharedLibraryHandle;
    return 1;
}

KESTRUNE_EXPORT int ModuleExit (void)
{
    return 1;
}
