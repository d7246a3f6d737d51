/*
 * Polls a lock file in the person's work folder until it is free, then writes the taker's user
 * name beside it for those who wait; for the other place no lock is made and take() answers true
 * at once.
 */
#include "PlaceLock.h"

static juce::File holderFileOf (const juce::File& lockFile)
{
    return lockFile.getSiblingFile (lockFile.getFileName() + ".holder");
}

void tellTurnHolder (const juce::File& lockFile)
{
    holderFileOf (lockFile).replaceWithText (platform::requesterName(), false, false, "\n");
}

juce::String turnHolder (const juce::File& lockFile)
{
    auto holder = holderFileOf (lockFile);
    // A link, or a file of 256 bytes or more, counts as no name and is never loaded.
    return holder.existsAsFile() && ! holder.isSymbolicLink() && holder.getSize() < 256
               ? holder.loadFileAsString().trim() : juce::String();
}

PlaceLock::PlaceLock (const Folders& folders, Place place)
{
    if (place != Place::user)
        return;

    platform::createPrivateFolder (folders.userWorkFolder);
    file = folders.userWorkFolder.getChildFile ("place.lock");
    lock.emplace (file, true);
}

bool PlaceLock::take (const StopCheck& shouldStop, const std::function<void (const juce::String&)>& waiting)
{
    if (! lock.has_value())
        return true;

    for (bool told = false;; told = true)
    {
        if (auto outcome = lock->tryTake(); outcome != platform::FileLock::Outcome::busy)
        {
            // An unusable lock ends the wait too, but leaves the name as it was.
            if (outcome == platform::FileLock::Outcome::taken)
                tellTurnHolder (file);

            return true;
        }

        if (! told && waiting != nullptr)
            waiting (turnHolder (file));

        // Asked only after a failed try, so a free place is taken even if a stop is already
        // wanted.
        if (shouldStop != nullptr && shouldStop())
            return false;

        juce::Thread::sleep (100);
    }
}
