// install, update, remove and back: one job of the install core, in one place.
#include "CommandContext.h"
#include "CommandTexts.h"
#include "PageTexts.h"
#include "ProgressLines.h"
#include "../BackgroundCalls.h"
#include "../install/Copies.h"
#include "../install/Job.h"
#include "../install/PlaceLock.h"
#include "../services/AccountClient.h"
#include "../services/TokenStore.h"

namespace
{
    // Gives the folder a job writes to. Any place other than Place::user means the folder shared
    // by everyone on the computer.
    juce::File placeFolder (const Folders& folders, Place place)
    {
        return place == Place::user ? folders.userVst3Folder : folders.commonVst3Folder;
    }

    // The copy in the place, or nullptr.
    const InstalledCopy* copyIn (const std::vector<PluginCopies>& all, const juce::String& pluginId, Place place)
    {
        // The pointer returned leads into the caller's vector, so it holds only while that vector
        // lives unchanged. A plugin installed in another place only counts as absent here.
        for (auto& entry : all)
            if (entry.plugin == pluginId)
                for (auto& copy : entry.copies)
                    if (copy.place == placeName (place))
                        return &copy;

        return nullptr;
    }

    // Finds the account's record by exact id, or gives nullptr. Needs records to hold an array;
    // the pointer returned leads into it.
    const juce::var* findRecord (const juce::var& records, const juce::String& pluginId)
    {
        for (auto& record : *records.getArray())
            if (record.getProperty ("id", {}).toString() == pluginId)
                return &record;

        return nullptr;
    }

    // What install and update ask for, from the account's plugins and what the place holds.
    std::vector<InstallItem> itemsToInstall (const CommandContext& context, const Command& command, Place place,
                                             const juce::var& records, juce::StringArray& notInAccount)
    {
        auto installed = findInstalledCopies (context.folders);
        std::vector<InstallItem> items;

        auto add = [&items] (const juce::var& record)
        {
            items.push_back ({ record.getProperty ("id", {}).toString(), record.getProperty ("version", {}).toString() });
        };

        // Plugins named by id are asked for whatever version the place holds, so naming one that
        // is already current installs it again. Ids the account lacks are collected for the
        // caller, and the others still go ahead.
        if (! command.all)
        {
            for (auto& id : command.plugins)
            {
                if (auto* record = findRecord (records, id))
                    add (*record);
                else
                    notInAccount.add (id);
            }

            return items;
        }

        for (auto& record : *records.getArray())
        {
            // Versions are compared for difference, not for order. With 1.3.0 in the account, a
            // copy of 1.2.0 is added by both commands, a copy of 1.3.0 by neither, and a missing
            // copy by install alone.
            auto* copy = copyIn (installed, record.getProperty ("id", {}).toString(), place);
            auto version = record.getProperty ("version", {}).toString();

            // install --all brings every plugin of the account to its version here;
            // update --all only those that are here in another version.
            if (command.kind == Command::install ? (copy == nullptr || copy->version != version)
                                                 : (copy != nullptr && copy->version != version))
                add (record);
        }

        return items;
    }

    // What is now true of one item that went well.
    juce::String outcomeLine (const CommandContext& context, const ItemResult& item, Place place,
                              const std::vector<PluginCopies>& now)
    {
        auto name = ProgressLines::displayName (item.plugin);

        if (item.operation == Operation::remove)
            return commandText (context.lang, "removed", { name, placeFolder (context.folders, place).getFullPathName() });

        // Looked up in the scan made after the job, so the line tells the version now found on
        // disk and not the one asked for. This also serves going back, where the request names no
        // version.
        auto* copy = copyIn (now, item.plugin, place);
        return name + ": " + pageText (context.lang, "installed", { copy != nullptr ? copy->version : juce::String ("0") });
    }

    // Turns the job's result into the exit status, the most specific cause first. Two items that
    // both failed with "network" give serverUnreachable; if one of them succeeded, or an id was
    // not in the account, the answer is failed.
    int exitCodeFor (const JobResult& result, const juce::StringArray& notInAccount)
    {
        if (result.error == "unauthorized")
            return ExitCode::notSignedIn;

        if (result.ok() && notInAccount.isEmpty())
            return ExitCode::done;

        auto failures = result.failures();
        // The test for no failures is needed because all_of is true for an empty list: a job
        // refused before it had any items would otherwise count as an unreachable server.
        auto allUnreachable = notInAccount.isEmpty() && ! failures.empty()
                               && std::all_of (failures.begin(), failures.end(), [] (auto& f) { return f.error == "network"; })
                               && failures.size() == result.items.size();

        return allUnreachable ? ExitCode::serverUnreachable : ExitCode::failed;
    }
}

// Runs one install, update, remove or back from request to exit status. It builds the JobRequest,
// hands it to runJob(), scans the folders again and tells the outcome of each item. Results go out
// through printAnswer(), problems through printMessage(). It blocks until the job ends, so
// CommandRunner calls it on a background worker.
int jobCommand (const CommandContext& context, const Command& command)
{
    const auto place = command.forMe ? Place::user : Place::system;
    const auto installs = command.kind == Command::install || command.kind == Command::update;

    JobRequest request;
    request.place = place;

    // The token starts empty and stays so for remove and back; only the install branch fills it
    // in.
    JobContext job { context.serverAddress, {}, context.executable };
    juce::StringArray notInAccount;

    // Removing and going back need no account; installing needs the session and the versions.
    if (installs)
    {
        job.token = storedTokenOrSay (context);

        if (job.token.isEmpty())
            return ExitCode::notSignedIn;

        juce::var records;

        if (auto error = AccountClient (context.serverAddress, context.lang).plugins (job.token, records); error.isNotEmpty())
            return reportAccountError (context, error);

        request.install = itemsToInstall (context, command, place, records, notInAccount);
    }
    else if (command.kind == Command::remove)
    {
        request.remove = command.plugins;
    }
    else
    {
        request.back = command.plugins;
    }

    for (auto& id : notInAccount)
        printMessage (commandText (context.lang, "notInAccount", { ProgressLines::displayName (id) }));

    // Nothing to do has two meanings. After --all it means that every plugin is current, which is
    // a success; when ids were named and none is in the account, the message for each was printed
    // above and the command fails.
    if (request.install.empty() && request.remove.isEmpty() && request.back.isEmpty())
    {
        if (notInAccount.isEmpty())
            printAnswer (pageText (context.lang, "upToDate"));

        return notInAccount.isEmpty() ? ExitCode::done : ExitCode::failed;
    }

    // Holds context by reference, which is sound because the job runs to its end inside this
    // function. The holder is empty when it is not known who has the place.
    job.waiting = [&context, place] (const juce::String& holder)
    {
        auto folder = placeFolder (context.folders, place).getFullPathName();
        printMessage (holder.isEmpty() ? commandText (context.lang, "waitingForJob", { folder })
                                       : commandText (context.lang, "waitingForJobOf", { folder, holder }));
    };

    // Declared before the job because the progress callback refers to it until runJob() returns.
    ProgressLines lines (context.lang, context.errorIsTerminal, context.columns, ! request.install.empty());
    JobResult result;

    {
        // Ctrl-C once is the job's Cancel.
        std::optional<StopScope> interruptible;

        if (context.interrupt != nullptr)
            interruptible.emplace (context.interrupt);

        result = runJob (context.folders, job, request,
                         [&lines] (const InstallProgress& p) { lines.report (p); },
                         [] { return workShouldStop(); });
    }

    // The worker itself was told to stop, as by a second Ctrl-C. CommandRunner::stop() prints
    // "stopped" in that case, so nothing is said here.
    if (workShouldStop())
        return ExitCode::stopped;

    auto interrupted = context.interrupt != nullptr && context.interrupt->isRequested();
    auto now = findInstalledCopies (context.folders);

    // Interrupted, what was done is told all the same; what was left undone is not a failure.
    for (auto& item : result.items)
    {
        // An "unauthorized" item is passed over because the ended session is reported once,
        // further down.
        if (item.error.isEmpty())
            printAnswer (outcomeLine (context, item, place, now));
        else if (item.error != "unauthorized" && ! (interrupted && item.error == "cancelled"))
            printMessage (ProgressLines::displayName (item.plugin) + ": " + errorMessage (context.lang, item.error));
    }

    // Comes before the errors of the whole job, so an interrupted command answers stopped even
    // when some of its items were finished.
    if (interrupted)
    {
        printMessage (commandText (context.lang, "stopped"));
        return ExitCode::stopped;
    }

    // A refusal of the whole job (the prompt, the session) is said once, not per item.
    auto saidPerItem = std::any_of (result.items.begin(), result.items.end(),
                                    [&result] (const ItemResult& i) { return i.error == result.error; });

    // When result.error is empty, any item that went well makes saidPerItem true; that has no
    // effect, as the second branch also needs an error.
    if (result.error == "unauthorized")
        reportAccountError (context, result.error);
    else if (result.error.isNotEmpty() && ! saidPerItem)
        printMessage (errorMessage (context.lang, result.error));

    // No administrator could be asked: the person's own place needs none.
    if (result.error == "no_agent" || result.error == "permission_refused" || result.error == "not_authorized")
        printMessage (commandText (context.lang, "tryForMe"));

    return exitCodeFor (result, notInAccount);
}
