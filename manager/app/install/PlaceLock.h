#pragma once

#include "Job.h"
#include "../platform/Platform.h"

/** Keeps two jobs from writing one place at once, whichever program (window or
    command line) and whichever person runs them: a lock per place, taken for the
    whole job. */
class PlaceLock
{
public:
    PlaceLock (const Folders& folders, Place place);

    /** Waits until the place is free, asking shouldStop about ten times a second.
        False when it answered true first. A lock file that cannot be used does
        not hold the job up. */
    bool take (const StopCheck& shouldStop);

private:
    platform::FileLock lock;
};

/** What a place's lock is held on: a file in the person's work folder for the
    person's own place, the folder above the plugin folder for the machine-wide one. */
juce::File placeLockFile (const Folders& folders, Place place);

/** True when some job holds the place's lock now. */
bool isPlaceBusy (const Folders& folders, Place place);
