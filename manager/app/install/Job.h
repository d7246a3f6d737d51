#pragma once

#include "Folders.h"
#include "InstallJob.h"
#include "InstallProgress.h"

#include <functional>
#include <optional>

/** The core of every install, removal and return to a previous version, called
    alike by the window's native functions and by the command line. */

//==============================================================================
/** Where a job writes. */
enum class Place
{
    user,     // ~/.vst3: the person's own copy, no administrator
    system    // /usr/local/lib/vst3: for everyone, through the elevated helper
};

/** "user" or "system". */
juce::String placeName (Place place);

/** The place of a name given by placeName, or nothing. */
std::optional<Place> placeFromName (const juce::String& name);

/** The place chosen in the settings ("Where to install"), kept like the
    language; the machine-wide place when nothing was chosen. */
Place chosenPlace (const Folders& folders);

/** Keeps the choice for the next start. */
void setChosenPlace (const Folders& folders, Place place);

//==============================================================================
/** What one job does, in one place: downloads and installs, removals and
    returns to the previous version, in that order. */
struct JobRequest
{
    Place place = Place::system;
    std::vector<InstallItem> install;   // { plugin, version }
    juce::StringArray remove;           // plugin ids: the copy in this place goes
    juce::StringArray back;             // plugin ids: the previous version kept for this place comes back
};

enum class Operation { install, remove, back };

/** "install", "remove" or "back". */
juce::String operationName (Operation operation);

/** The outcome of one item of the request. */
struct ItemResult
{
    juce::String plugin;
    Operation operation = Operation::install;
    juce::String error;                 // empty: done
};

/** The outcome of the whole job. */
struct JobResult
{
    /** The job's error code: one that concerned the whole job ("permission_refused",
        "no_agent", "unauthorized"...), else the first failed item's, else empty. */
    juce::String error;

    /** One per item of the request, in request order (installs, removals, backs). */
    std::vector<ItemResult> items;

    bool ok() const { return error.isEmpty(); }

    /** The items that failed. */
    std::vector<ItemResult> failures() const;
};

/** What the job needs besides the request. */
struct JobContext
{
    juce::String serverAddress;         // the account server, without a trailing slash
    juce::String token;                 // the session token for the downloads
    juce::File executable;              // the program itself, started elevated for the system place

    /** Told, once, when another job has the place and this one waits for its
        turn: whose job it is (a user name; empty when unknown). */
    std::function<void (const juce::String& holder)> waiting = nullptr;
};

/** Asked between steps; true ends the job as soon as it can (Cancel, Ctrl-C,
    the window closing). Empty: never. */
using StopCheck = std::function<bool()>;

/** Runs the job. For the system place the elevated helper is started at once,
    before any download, so the administrator prompt comes with the click; each
    archive is handed to it as soon as it is verified. The user place runs the
    same operations in this process. Items are independent: a failed one does
    not stop the others (except "unauthorized", which ends the job). Progress
    reports arrive on the calling thread or on the job's own threads, one at a
    time. */
JobResult runJob (const Folders& folders, const JobContext& context, const JobRequest& request,
                  const InstallProgressSink& progress = {}, const StopCheck& shouldStop = {});

/** The page's answer for a job: { ok, error, failed: [ { plugin, operation, error } ] },
    ok first; error and failed only when it failed. */
juce::var jobResultPayload (const JobResult& result);
