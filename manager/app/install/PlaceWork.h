#pragma once

#include "Job.h"

/** One operation in one place, as the elevated helper or the person's own
    process carries it out. */
struct PlaceOperation
{
    Operation operation = Operation::install;
    juce::String plugin;
    juce::File zip;          // install: the verified archive
    juce::String sha256;     // install: its digest, checked again on a private copy
};

/** Carries out operations in one place, one at a time. The record's
    commonVst3Folder and stagingFolder are the place's bundle and work folders
    (makeFolders for the machine-wide place, foldersForUserPlace for the
    person's). The first operation first puts right what an interrupted run
    left and empties the trash. */
class PlaceWork
{
public:
    explicit PlaceWork (Folders placeFolders);

    /** Answers the operation's error code, empty on success. */
    juce::String run (const PlaceOperation& operation);

private:
    juce::String install (const PlaceOperation& operation);
    juce::String remove (const juce::String& pluginId);
    juce::String back (const juce::String& pluginId);

    Folders folders;
    bool settled = false;
};

/** The helper's request line for an operation, and its reading back; a line
    that is not one gives an operation with an empty plugin id. */
juce::String operationLine (int index, const PlaceOperation& operation);
PlaceOperation parseOperationLine (const juce::String& line, int& index);

/** The helper's answer line for one operation, and its reading back. */
juce::String answerLine (int index, const juce::String& error);
bool parseAnswerLine (const juce::String& line, int& index, juce::String& error);
