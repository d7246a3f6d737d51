#include "PlaceLock.h"

juce::File placeLockFile (const Folders& folders, Place place)
{
    // The machine-wide place is locked on the folder that holds its plugin folder:
    // every user can read it, nobody has to create anything there, and it is
    // there before the first install makes the plugin folder itself.
    return place == Place::user ? folders.userWorkFolder.getChildFile ("place.lock")
                                : folders.commonVst3Folder.getParentDirectory();
}

bool isPlaceBusy (const Folders& folders, Place place)
{
    return platform::FileLock::isHeldElsewhere (placeLockFile (folders, place));
}

PlaceLock::PlaceLock (const Folders& folders, Place place)
    : lock (placeLockFile (folders, place), place == Place::user)
{
    if (place == Place::user)
        platform::createPrivateFolder (folders.userWorkFolder);
}

bool PlaceLock::take (const StopCheck& shouldStop)
{
    for (;;)
    {
        if (lock.tryTake() != platform::FileLock::Outcome::busy)
            return true;

        if (shouldStop != nullptr && shouldStop())
            return false;

        juce::Thread::sleep (100);
    }
}
