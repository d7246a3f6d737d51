#include "PlaceWork.h"
#include "ArchiveTrust.h"
#include "Catalog.h"
#include "ExtractionLimits.h"
#include "FolderProblems.h"
#include "InstalledVersions.h"
#include "MakeFolder.h"
#include "PlaceLock.h"
#include "Recovery.h"
#include "Replacement.h"
#include "../Result.h"
#include "../platform/Platform.h"
#include "../services/Download.h"

namespace
{
    using platform::MoveOutcome;

    // The archive lies in a folder its owner can change at any time: take a private
    // copy and hash that in the same pass, so that what is checked is what gets extracted.
    juce::String copyWithDigest (const juce::File& source, const juce::File& copy)
    {
        auto in = platform::openRegularFile (source);

        if (in < 0)
            return {};

        // The copy lands on the place's file system (the system's, for the helper): it must not fill it.
        auto size = platform::fileSize (in);
        auto free = freeSpaceFor (copy.getParentDirectory());

        if (size < 0 || (free >= 0 && size + ExtractionLimits().freeSpaceMargin > free))
        {
            platform::closeFile (in);
            return {};
        }

        auto out = platform::createNewFile (copy, 0600);

        platform::Sha256 sha;
        auto ok = out >= 0 && platform::readWhole (in, [&sha, out] (const void* data, size_t size)
        {
            return sha.update (data, size) && platform::writeAll (out, data, size);
        });

        if (out >= 0 && ! platform::closeFile (out))
            ok = false;

        platform::closeFile (in);

        return ok ? sha.hexDigest() : juce::String();
    }

    bool exists (const juce::File& path)
    {
        return path.exists() || path.isSymbolicLink();
    }

    juce::File bundleIn (const juce::File& folder, const PluginInfo& plugin)
    {
        return folder.getChildFile (plugin.name + ".vst3");
    }
}

PlaceWork::PlaceWork (Folders placeFolders, TurnWait w) : folders (std::move (placeFolders)), waiting (std::move (w)) {}

PlaceWork::~PlaceWork() = default;

bool PlaceWork::settle (bool waitForTurn)
{
    if (settled)
        return true;

    // Installed files must be readable by every user of the place, whatever umask we inherited.
    platform::letInstalledFilesBeReadByAll();

    // The person's work folders are theirs alone; the machine-wide ones are readable.
    platform::createPrivateFolder (folders.stagingFolder);

    // One job at a time in a place: what looks interrupted may be another job's
    // work in progress. The machine-wide turn lies in root's own folder, where
    // no other user can take it. A lock file that cannot be used does not stop the work.
    auto lockFile = folders.stagingFolder.getChildFile (".lock");
    turn = std::make_unique<platform::FileLock> (lockFile, true);
    auto outcome = turn->tryTake();

    if (outcome == platform::FileLock::Outcome::busy)
    {
        if (! waitForTurn)
        {
            turn.reset();
            return false;
        }

        if (waiting != nullptr)
            waiting (turnHolder (lockFile));

        outcome = turn->take() ? platform::FileLock::Outcome::taken : platform::FileLock::Outcome::unusable;
    }

    if (outcome == platform::FileLock::Outcome::taken)
        tellTurnHolder (lockFile);

    recoverInterruptedRuns (folders);
    emptyTrash (folders);
    settled = true;
    return true;
}

juce::String PlaceWork::run (const PlaceOperation& operation)
{
    if (findPlugin (operation.plugin) == nullptr)
        return "install_failed";

    // As root, a plugin or work folder that is a link would lead every write wherever it points.
    if (platform::isAdministrator() && (folders.commonVst3Folder.isSymbolicLink() || folders.stagingFolder.isSymbolicLink()
                                        || folders.stagingFolder.getParentDirectory().isSymbolicLink()))
        return "install_failed";

    settle();

    auto error = juce::String ("install_failed");

    switch (operation.operation)
    {
        case Operation::install: error = install (operation); break;
        case Operation::remove:  error = remove (operation.plugin); break;
        case Operation::back:    error = back (operation.plugin); break;
    }

    // A failure with a plain cause (the plugin folder may not be written, is no
    // folder, or its disk or the work folder's is full) names that cause.
    if (error == "install_failed" || error == "plugin_in_use")
    {
        auto needed = operation.operation == Operation::install ? operation.zip.getSize() : 0;

        for (auto& folder : { folders.commonVst3Folder, folders.stagingFolder })
            if (auto cause = folderProblem (folder, needed); cause.isNotEmpty())
                return cause;
    }

    return error;
}

juce::String PlaceWork::install (const PlaceOperation& operation)
{
    auto& id = operation.plugin;

    if (! juce::File::isAbsolutePath (operation.zip.getFullPathName()) || ! operation.zip.existsAsFile())
        return "install_failed";

    if (! isValidDigest (operation.sha256))
        return "corrupt_download";

    // Each item starts from an empty run folder of its own, removed whatever happens.
    auto runFolder = folders.stagingFolder.getChildFile (randomName());

    if (! runFolder.createDirectory())
        return "install_failed";

    auto error = [&]() -> juce::String
    {
        auto copy = runFolder.getChildFile (id + ".zip");
        auto digest = copyWithDigest (operation.zip, copy);

        if (digest.isEmpty())
            return "install_failed";

        if (! digest.equalsIgnoreCase (operation.sha256))
            return "corrupt_download";

        // What is extracted is the private copy: its own digest must carry the publisher's signature.
        if (auto refused = checkPublisherSignature (folders, id, operation.version, digest, operation.signature); refused.isNotEmpty())
            return refused;

        if (! operation.olderAllowed)
            if (auto refused = checkNotOlder (bundleIn (folders.commonVst3Folder, *findPlugin (id)), operation.version); refused.isNotEmpty())
                return refused;

        auto extractionFolder = runFolder.getChildFile (id);

        if (auto failed = extractBundles (folders, { id, copy, operation.sha256 }, extractionFolder); failed.isNotEmpty())
            return failed;

        // The replaced copy is kept to go back to only when it is another version:
        // a reinstall of the same one would put an identical copy in the place of
        // the version before.
        auto* plugin = findPlugin (id);
        auto replaced = bundleIn (folders.commonVst3Folder, *plugin);
        auto sameVersion = replaced.isDirectory()
                            && readModuleInfoVersion (replaced) == readModuleInfoVersion (bundleIn (extractionFolder, *plugin));

        return installBundles (folders, id, extractionFolder, sameVersion ? juce::File() : previousFolderOf (folders));
    }();

    runFolder.deleteRecursively();
    return error;
}

juce::String PlaceWork::remove (const juce::String& pluginId)
{
    auto target = bundleIn (folders.commonVst3Folder, *findPlugin (pluginId));

    if (! exists (target))
        return "not_installed";

    if (platform::isFolderInUse (target))
        return "plugin_in_use";

    // One rename takes the whole bundle out of the hosts' sight: under a run
    // folder's name it is removed whole by the next run should this one die.
    auto doomed = folders.stagingFolder.getChildFile (randomName());
    auto moved = platform::renameWithoutReplacing (target, doomed);

    if (moved == MoveOutcome::crossesFileSystems)
    {
        // Beside the bundle under the name of a half-made copy, which the next run removes.
        doomed = target.getSiblingFile ("." + target.getFileName() + "-" + randomName() + ".incoming");
        moved = platform::renameWithoutReplacing (target, doomed);
    }

    if (moved != MoveOutcome::done)
        return "install_failed";

    doomed.deleteRecursively();
    return {};
}

juce::String PlaceWork::back (const juce::String& pluginId)
{
    auto* plugin = findPlugin (pluginId);
    auto target = bundleIn (folders.commonVst3Folder, *plugin);
    auto kept = bundleIn (previousFolderOf (folders), *plugin);

    if (! kept.isDirectory() || kept.isSymbolicLink())
        return "no_previous";

    if (! makeFolder (target.getParentDirectory()))
        return "install_failed";

    auto trash = folders.stagingFolder.getChildFile ("trash");

    if (! exists (target))
    {
        auto moved = platform::renameWithoutReplacing (kept, target);

        if (moved != MoveOutcome::crossesFileSystems)
            return moved == MoveOutcome::done ? juce::String() : juce::String ("install_failed");

        // Kept on another file system: a copy comes in, then the kept one goes.
        auto error = replaceBundle (folders, target, kept, trash);

        // Under the name of a half-made kept copy, so that no half-deleted one is ever offered.
        auto doomed = kept.getSiblingFile ("." + kept.getFileName() + "-" + randomName() + ".keeping");

        if (error.isEmpty() && platform::renameWithoutReplacing (kept, doomed) == MoveOutcome::done)
            doomed.deleteRecursively();

        return error;
    }

    if (platform::isFolderInUse (target))
        return "plugin_in_use";

    // One swap: the kept version comes in, and the one it replaces is kept to return to.
    auto swapped = platform::exchangePaths (kept, target);

    // Across file systems the same, through a copy of each.
    if (swapped == MoveOutcome::crossesFileSystems)
        return replaceBundle (folders, target, kept, trash, previousFolderOf (folders));

    return swapped == MoveOutcome::done ? juce::String() : juce::String ("install_failed");
}

void recoverUserPlace (const Folders& folders)
{
    auto place = foldersForUserPlace (folders);

    if (place.stagingFolder.isDirectory())
        PlaceWork (place).settle (false);   // a job under way in the place puts it right itself
}

//==============================================================================
OperationQueue::OperationQueue (const Folders& placeFolders, Answer a, int threads, PlaceWork::TurnWait waiting)
    : work (placeFolders, std::move (waiting)), answer (std::move (a))
{
    work.settle();

    for (int i = 0; i < juce::jmax (1, threads); ++i)
        workers.emplace_back ([this] { serve(); });
}

OperationQueue::~OperationQueue()
{
    finish();
}

void OperationQueue::add (int index, const PlaceOperation& operation)
{
    std::lock_guard<std::mutex> guard (lock);
    pending.push_back ({ index, operation });
    changed.notify_all();
}

void OperationQueue::finish()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        closed = true;
        changed.notify_all();
    }

    for (auto& worker : workers)
        if (worker.joinable())
            worker.join();
}

void OperationQueue::serve()
{
    // One pass over /proc answers the in-use questions of every operation of the queue.
    platform::ProcessScanOnce scanOnce;
    std::unique_lock<std::mutex> guard (lock);

    for (;;)
    {
        // The first operation whose plugin no other thread is working on.
        auto next = std::find_if (pending.begin(), pending.end(), [this] (const Pending& p) { return ! busy.contains (p.operation.plugin); });

        if (next == pending.end())
        {
            if (closed && pending.empty())
                return;

            changed.wait (guard);
            continue;
        }

        auto item = *next;
        pending.erase (next);
        busy.add (item.operation.plugin);
        guard.unlock();

        auto error = work.run (item.operation);
        answer (item.index, error);

        guard.lock();
        busy.removeString (item.operation.plugin);
        changed.notify_all();
    }
}

//==============================================================================
juce::String operationLine (int index, const PlaceOperation& operation)
{
    auto request = makeObject ({ { "index", index },
                                 { "op", operationName (operation.operation) },
                                 { "id", operation.plugin } });

    if (operation.operation == Operation::install)
    {
        request.getDynamicObject()->setProperty ("zip", operation.zip.getFullPathName());
        request.getDynamicObject()->setProperty ("sha256", operation.sha256);
        request.getDynamicObject()->setProperty ("version", operation.version);
        request.getDynamicObject()->setProperty ("signature", operation.signature);

        if (operation.olderAllowed)
            request.getDynamicObject()->setProperty ("older", true);
    }

    return juce::JSON::toString (request, true);
}

static juce::String textMember (const juce::var& object, const char* name)
{
    auto value = object.getProperty (name, {});
    return value.isString() ? value.toString() : juce::String();
}

PlaceOperation parseOperationLine (const juce::String& line, int& index)
{
    PlaceOperation operation;
    juce::var request;
    index = -1;

    // One flat object a line: anything nested is no request.
    if (line.containsAnyOf ("[") || line.indexOfChar ('{') != line.lastIndexOfChar ('{')
        || juce::JSON::parse (line, request).failed() || ! request.isObject())
        return operation;

    auto op = textMember (request, "op");
    auto number = request.getProperty ("index", {});
    index = number.isInt() || number.isInt64() ? (int) number : -1;

    if (op == "install")      operation.operation = Operation::install;
    else if (op == "remove")  operation.operation = Operation::remove;
    else if (op == "back")    operation.operation = Operation::back;
    else                      return operation;

    operation.plugin = textMember (request, "id");
    auto zip = textMember (request, "zip");
    operation.zip = juce::File::isAbsolutePath (zip) ? juce::File (zip) : juce::File();
    operation.sha256 = textMember (request, "sha256");
    operation.version = textMember (request, "version");
    operation.signature = textMember (request, "signature");
    operation.olderAllowed = request.getProperty ("older", {}).isBool() && (bool) request.getProperty ("older", {});
    return operation;
}

juce::String answerLine (int index, const juce::String& error)
{
    return juce::JSON::toString (makeObject ({ { "index", index }, { "error", error } }), true);
}

bool parseAnswerLine (const juce::String& line, int& index, juce::String& error)
{
    juce::var answer;

    if (juce::JSON::parse (line, answer).failed() || ! answer.isObject() || ! answer.hasProperty ("index"))
        return false;

    index = (int) answer.getProperty ("index", -1);
    error = textMember (answer, "error");
    return true;
}

juce::String waitingLine (const juce::String& holder)
{
    return juce::JSON::toString (makeObject ({ { "waiting", holder } }), true);
}

bool parseWaitingLine (const juce::String& line, juce::String& holder)
{
    juce::var said;

    if (juce::JSON::parse (line, said).failed() || ! said.isObject() || ! said.hasProperty ("waiting"))
        return false;

    holder = textMember (said, "waiting");
    return true;
}
