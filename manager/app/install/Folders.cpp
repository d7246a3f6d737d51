#include "Folders.h"
#include "../platform/Platform.h"

Folders makeFolders()
{
    Folders folders;
    folders.platform = Folders::helperLayout;
    folders.dataFolder = platform::userDataFolder();
    folders.commonVst3Folder = platform::commonVst3Folder();
    folders.stagingFolder = platform::machineStagingFolder();
    return folders;
}
