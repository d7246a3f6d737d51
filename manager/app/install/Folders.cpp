/*
 * Builds the folder record and derives per-place variants from it. Paths are only computed here,
 * so a returned folder may not exist.
 */
#include "Folders.h"
#include "../platform/Platform.h"

Folders makeFolders()
{
    Folders folders;
    folders.platform = Folders::helperLayout;
    folders.dataFolder = platform::userDataFolder();
    folders.commonVst3Folder = platform::commonVst3Folder();
    folders.stagingFolder = platform::machineStagingFolder();
    folders.userVst3Folder = platform::userVst3Folder();
    folders.distributionVst3Folder = platform::distributionVst3Folder();
    folders.userWorkFolder = platform::userWorkFolder();
    folders.flatpakFolders = platform::flatpakInstallations();
    return folders;
}

Folders foldersForUserPlace (const Folders& folders)
{
    // Work on a copy: the caller's record must keep describing the system place.
    auto place = folders;
    place.commonVst3Folder = folders.userVst3Folder;
    place.stagingFolder = folders.userWorkFolder.getChildFile ("staging");
    return place;
}

juce::File previousFolderOf (const Folders& placeFolders)
{
    // For the user place, "staging" in the user work folder gives "previous" in that same folder.
    return placeFolders.stagingFolder.getSiblingFile ("previous");
}
