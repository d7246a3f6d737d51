#pragma once

#include "Job.h"
#include "../platform/Platform.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

/** One operation in one place, as the elevated helper or the person's own
    process carries it out. */
struct PlaceOperation
{
    Operation operation = Operation::install;
    juce::String plugin;
    juce::File zip;          // install: the verified archive
    juce::String sha256;     // install: its digest, checked again on a private copy
    juce::String version;    // install: the version the publisher signed it as
    juce::String signature;  // install: the publisher's signature, checked again on the private copy
    bool olderAllowed = false;   // install: may bring a version older than the installed one
};

/** Carries out operations in one place, one at a time. The record's
    commonVst3Folder and stagingFolder are the place's bundle and work folders
    (makeFolders for the machine-wide place, foldersForUserPlace for the
    person's). The first operation first puts right what an interrupted run
    left and empties the trash. */
class PlaceWork
{
public:
    /** Told, once, when another job has the place's turn: whose it is (empty when unknown). */
    using TurnWait = std::function<void (const juce::String& holder)>;

    explicit PlaceWork (Folders placeFolders, TurnWait waiting = {});

    /** Lets the next job in the place begin. */
    ~PlaceWork();

    /** Waits until no other job works in the place (another window, a command
        line, a helper: they take turns, in any process), then puts right what
        an interrupted run left and empties the trash; done by the first run
        otherwise. Call before operations run side by side. Without waiting,
        when another job has the place, does nothing and answers false. */
    bool settle (bool waitForTurn = true);

    /** Answers the operation's error code, empty on success. Operations on
        different plugins may run on several threads at once, once settled. */
    juce::String run (const PlaceOperation& operation);

private:
    juce::String install (const PlaceOperation& operation);
    juce::String remove (const juce::String& pluginId);
    juce::String back (const juce::String& pluginId);

    Folders folders;
    TurnWait waiting;
    bool settled = false;
    std::unique_ptr<platform::FileLock> turn;   // the place's lock file, held while this work lives

    JUCE_DECLARE_NON_COPYABLE (PlaceWork)
};

/** At the program's start: puts right what an interrupted run in the person's
    own place left (a bundle whose replacement died half-way comes back), when
    that place has been used at all. */
void recoverUserPlace (const Folders& folders);

/** Operations carried out a few at a time, those on the same plugin one after
    another in the order they came; each answer is told, on the thread that did
    the work, as soon as it is done. The elevated helper and the person's own
    process both run their operations through one of these. */
class OperationQueue
{
public:
    using Answer = std::function<void (int index, const juce::String& error)>;

    OperationQueue (const Folders& placeFolders, Answer answer, int threads = 3, PlaceWork::TurnWait waiting = {});

    /** Waits for what was added. */
    ~OperationQueue();

    void add (int index, const PlaceOperation& operation);

    /** No more operations: waits until every one has been answered. */
    void finish();

private:
    void serve();

    struct Pending { int index; PlaceOperation operation; };

    PlaceWork work;
    Answer answer;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Pending> pending;
    juce::StringArray busy;              // plugins an operation is running on
    bool closed = false;
    std::vector<std::thread> workers;
};

/** The helper's request line for an operation, and its reading back; a line
    that is not one gives an operation with an empty plugin id. */
juce::String operationLine (int index, const PlaceOperation& operation);
PlaceOperation parseOperationLine (const juce::String& line, int& index);

/** The helper's line telling that it waits for the place's turn, held by the
    named person (empty when unknown), and its reading back. */
juce::String waitingLine (const juce::String& holder);
bool parseWaitingLine (const juce::String& line, juce::String& holder);

/** The helper's answer line for one operation, and its reading back. */
juce::String answerLine (int index, const juce::String& error);
bool parseAnswerLine (const juce::String& line, int& index, juce::String& error);
