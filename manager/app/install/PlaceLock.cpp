#include "PlaceLock.h"

juce::File placeLockFile (const Folders& folders, Place place)
{
    return place == Place::user ? folders.userWorkFolder.getChildFile ("place.lock") : platform::machineLockFile();
}

bool isPlaceBusy (const Folders& folders, Place place)
{
    return platform::FileLock::isHeldElsewhere (placeLockFile (folders, place));
}

PlaceLock::PlaceLock (const Folders& folders, Place place)
    : lock (placeLockFile (folders, place))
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
