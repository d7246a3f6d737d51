#pragma once

#include "Folders.h"

/** The version a replacement displaced, kept to go back to, as part of the
    crash-safe swap: before an installed bundle leaves its place a note in the
    place's staging folder names where it goes, and the note goes only once
    that bundle is kept. A run that dies in between leaves the note, and the
    next run's recovery keeps the bundle from there. */

/** Notes that the installed bundle is about to be displaced to the given path;
    answers the note, to be removed once the displaced bundle is kept. */
juce::File writeKeepNote (const Folders& folders, const juce::File& installed, const juce::File& displaced);

void removeKeepNote (const juce::File& note);

/** Makes the displaced bundle the one kept in the slot. The one kept before is
    dropped only once the new one is in; across file systems the bundle is
    copied (synced, under a name the recovery removes) and then swapped in, and
    the displaced original is removed. False when it could not be kept; the
    displaced bundle is then left where it is. */
bool keepDisplaced (const juce::File& displaced, const juce::File& slot, const juce::File& trash);

/** Part of recovering an interrupted run, after bundles missing from the
    install folder were put back and before run folders are removed: keeps
    every bundle a note says was displaced and is still where it went, while a
    newer one stands in its place, and removes half-made kept copies. */
void recoverKeptVersions (const Folders& folders);
