#pragma once

#include "Folders.h"
#include "../platform/Platform.h"

/** The elevated helper: carries out a job file, writes its result file and
    answers the exit code. */
int runHelperJob (const Folders& folders, const juce::File& jobFile);

/** The elevated helper taking its operations as they come: one request a line
    on the input, one answer a line on the output as each is done (see
    PlaceWork.h), until the input ends. Answers the exit code: 0 when every
    request was done. */
int runHelperRequests (const Folders& folders, int input, int output);

/** The helper's argument that asks for requests on its standard input instead of a job file. */
inline constexpr const char* requestsOnInput = "-";

/** Writes "ok" or the error code to the result file; true when the code was not empty. */
bool writeResult (const juce::File& resultFile, const juce::String& errorCode);

/** The same, into a folder opened before. */
bool writeResult (const platform::OpenedFolder& folder, const juce::String& resultName, const juce::String& errorCode);

/** The local-archive mode. Answers an error code, empty on success. */
juce::String installLocalZip (const Folders& folders, const juce::String& pluginId, const juce::File& archive);
