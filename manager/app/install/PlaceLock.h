#pragma once

#include "Job.h"
#include "../platform/Platform.h"

/** Keeps two jobs from writing the person's own place at once, whichever of
    their programs (window or command line) runs them: a lock in the person's own
    folder, taken for the whole job. The machine-wide place's turn is taken by
    the elevated helper itself (PlaceWork), in a folder only root can write, so
    that no other user can hold it; for that place this lock is none. */
class PlaceLock
{
public:
    PlaceLock (const Folders& folders, Place place);

    /** Waits until the place is free, asking shouldStop about ten times a second;
        told once, when it has to wait, whose job has the place. False when
        shouldStop answered true first. A lock file that cannot be used does not
        hold the job up. */
    bool take (const StopCheck& shouldStop, const std::function<void (const juce::String& holder)>& waiting = {});

private:
    juce::File file;
    std::optional<platform::FileLock> lock;
};

/** Tells those who wait for a turn whose job took it: the requester's user
    name, beside the lock file. */
void tellTurnHolder (const juce::File& lockFile);

/** Who took the turn last, as tellTurnHolder wrote it; empty when nobody did. */
juce::String turnHolder (const juce::File& lockFile);
