#pragma once

#include "Folders.h"

/** The elevated helper: carries out a job file, writes its result file and
    answers the exit code. */
int runHelperJob (const Folders& folders, const juce::File& jobFile);

/** Writes "ok" or the error code to the result file; true when the code was not empty. */
bool writeResult (const juce::File& resultFile, const juce::String& errorCode);

/** The local-archive mode. Answers an error code, empty on success. */
juce::String installLocalZip (const Folders& folders, const juce::String& pluginId, const juce::File& archive);
