#include "Job.h"
#include "Catalog.h"
#include "PlaceLock.h"
#include "PlaceWork.h"
#include "VerifiedDownloads.h"
#include "../BackgroundCalls.h"
#include "../Result.h"
#include "../platform/Platform.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace
{
    // Downloads at once: the server and loopback keep up with three, and each
    // verified archive goes on to be extracted while the others arrive.
    constexpr int downloadsAtOnce = 3;

    /** Where the operations of one job are carried out, each answered as it is done. */
    class Session
    {
    public:
        virtual ~Session() = default;

        /** Hands an operation over; returns at once. */
        virtual void submit (int index, const PlaceOperation& operation) = 0;

        /** True when nothing more can be done here (the helper was refused or ended). */
        virtual bool isGone() = 0;

        /** No more operations: waits for the answers. Answers the whole job's error, if any. */
        virtual juce::String finish (const StopCheck& shouldStop) = 0;

        std::map<int, juce::String> takeAnswers()
        {
            std::lock_guard<std::mutex> guard (lock);
            return answers;
        }

    protected:
        void answer (int index, const juce::String& error)
        {
            std::lock_guard<std::mutex> guard (lock);
            answers[index] = error;
        }

    private:
        std::mutex lock;
        std::map<int, juce::String> answers;
    };

    /** The person's own place: the same operations as the helper's, in this
        process, beside the downloads. */
    class OwnProcessSession final : public Session
    {
    public:
        explicit OwnProcessSession (const Folders& placeFolders)
            : queue (placeFolders, [this] (int index, const juce::String& error) { answer (index, error); })
        {
        }

        void submit (int index, const PlaceOperation& operation) override { queue.add (index, operation); }
        bool isGone() override { return false; }

        juce::String finish (const StopCheck&) override
        {
            queue.finish();
            return {};
        }

    private:
        OperationQueue queue;
    };

    /** The machine-wide place: the elevated helper, started with the session. */
    class HelperSession final : public Session
    {
    public:
        HelperSession (const juce::File& executable, platform::ElevationListener stages,
                       std::function<void (const juce::String&)> waitingForTurn)
            : waiting (std::move (waitingForTurn)),
              helper (executable, std::move (stages), [this] (const juce::String& line) { takeAnswer (line); })
        {
        }

        void submit (int index, const PlaceOperation& operation) override
        {
            std::lock_guard<std::mutex> guard (sending);
            helper.send (operationLine (index, operation));
        }

        bool isGone() override { return helper.hasEnded(); }

        juce::String finish (const StopCheck& shouldStop) override
        {
            // A Cancel while the administrator is still asked ends that request.
            return helper.finish ([this, &shouldStop]
            {
                if (workWasCancelled())
                    helper.withdraw();

                return shouldStop != nullptr && shouldStop();
            });
        }

    private:
        void takeAnswer (const juce::String& line)
        {
            int index = -1;
            juce::String error, holder;

            if (parseAnswerLine (line, index, error))
                answer (index, error);
            else if (parseWaitingLine (line, holder) && waiting != nullptr)
                waiting (holder);
        }

        std::function<void (const juce::String&)> waiting;
        std::mutex sending;
        platform::ElevatedHelper helper;
    };

    /** Reports from the job's thread and the helper's reader, one at a time. The
        whole job's steps pass at once and leave the items' byte counts paced as they were. */
    class SharedThrottle
    {
    public:
        explicit SharedThrottle (const InstallProgressSink& s) : sink (s) {}

        // Each item is paced on its own, as items download side by side.
        void report (const InstallProgress& progress)
        {
            std::lock_guard<std::mutex> guard (lock);
            auto found = throttles.find (progress.index);

            if (found == throttles.end())
                found = throttles.emplace (progress.index, std::make_unique<ProgressThrottle> (sink)).first;

            found->second->report (progress);
        }

        void reportJob (const InstallProgress& progress)
        {
            std::lock_guard<std::mutex> guard (lock);

            if (sink != nullptr)
                sink (progress);
        }

    private:
        std::mutex lock;
        InstallProgressSink sink;
        std::map<int, std::unique_ptr<ProgressThrottle>> throttles;
    };
}

std::vector<ItemResult> JobResult::failures() const
{
    std::vector<ItemResult> failed;

    for (auto& item : items)
        if (item.error.isNotEmpty())
            failed.push_back (item);

    return failed;
}

JobResult runJob (const Folders& folders, const JobContext& context, const JobRequest& request,
                  const InstallProgressSink& progress, const StopCheck& shouldStop)
{
    JobResult result;

    for (auto& item : request.install)   result.items.push_back ({ item.plugin, Operation::install, {} });
    for (auto& id : request.remove)      result.items.push_back ({ id, Operation::remove, {} });
    for (auto& id : request.back)        result.items.push_back ({ id, Operation::back, {} });

    if (result.items.empty())
        return result;

    auto stopped = [&shouldStop] { return shouldStop != nullptr && shouldStop(); };

    // One job at a time in a place, whichever program or person runs it: a
    // second one waits here until the first has ended.
    PlaceLock placeLock (folders, request.place);

    // Stopped before anything was begun: nothing to wait for, nothing started.
    if (! placeLock.take (stopped, context.waiting) || stopped())
    {
        result.error = workWasCancelled() ? "cancelled" : "install_failed";

        for (auto& item : result.items)
            item.error = result.error;

        return result;
    }

    SharedThrottle throttle (progress);
    const auto count = (int) result.items.size();
    auto reportJob = [&] (InstallProgress::Phase phase)
    {
        throttle.reportJob ({ result.items.back().plugin, count - 1, count, phase, 0, -1 });
    };

    auto placeFolders = request.place == Place::user ? foldersForUserPlace (folders) : folders;
    std::unique_ptr<Session> session;

    if (request.place == Place::user)
    {
        session = std::make_unique<OwnProcessSession> (placeFolders);
        reportJob (InstallProgress::Phase::installing);
    }
    else
    {
        session = std::make_unique<HelperSession> (context.executable, [&] (platform::ElevationStage stage)
        {
            reportJob (stage == platform::ElevationStage::askingPermission ? InstallProgress::Phase::authorizing
                                                                           : InstallProgress::Phase::installing);
        }, context.waiting);
    }

    // Removals and returns need no download: they go first.
    for (int i = (int) request.install.size(); i < count; ++i)
    {
        auto& item = result.items[(size_t) i];
        session->submit (i, { item.operation, item.plugin, {}, {} });
    }

    juce::String jobError;
    std::vector<JobItem> verified;
    std::mutex jobLock;

    // Each job downloads into a folder of its own: the same person's other job
    // (the other place, a command line beside the window) never shares a file with it.
    auto downloads = folders.dataFolder.getChildFile ("downloads").getChildFile (randomName());

    if (! request.install.empty())
        platform::createPrivateFolder (downloads);

    // A few downloads at once, each archive handed over as soon as it is checked.
    // A plugin named twice is downloaded and installed once, for both.
    std::atomic<int> nextItem { 0 };
    const auto installs = (int) request.install.size();
    std::vector<int> firstOf;

    for (int i = 0; i < installs; ++i)
    {
        firstOf.push_back (i);

        for (int j = 0; j < i; ++j)
            if (request.install[(size_t) j].plugin == request.install[(size_t) i].plugin)
            {
                firstOf.back() = j;
                break;
            }
    }

    auto work = currentWork();

    auto downloadItems = [&]
    {
        PartOfWork partOfTheJob (work);

        for (int i; (i = nextItem++) < installs;)
        {
            auto& item = result.items[(size_t) i];

            if (firstOf[(size_t) i] != i)
                continue;

            {
                std::lock_guard<std::mutex> guard (jobLock);

                // Nothing more can be installed: the item takes the job's reason, known at the end.
                if (jobError.isNotEmpty() || stopped() || session->isGone())
                {
                    item.error = jobError;
                    continue;
                }
            }

            JobItem jobItem;
            auto step = [&] (InstallProgress::Phase phase, juce::int64 received, juce::int64 total)
            {
                throttle.report ({ item.plugin, i, count, phase, received, total });
            };

            // A retry after a refused prompt takes what the refused job had verified.
            if (takeVerifiedDownload (folders, request.install[(size_t) i], downloads, jobItem))
                step (InstallProgress::Phase::verifying, jobItem.zip.getSize(), jobItem.zip.getSize());
            else
                item.error = downloadPlugin (folders, context.serverAddress, context.token, request.install[(size_t) i], jobItem, step, downloads);

            std::lock_guard<std::mutex> guard (jobLock);

            // A refused session refuses every download: the job ends there.
            if (item.error == "unauthorized")
                jobError = item.error;

            if (item.error.isEmpty())
            {
                verified.push_back (jobItem);
                session->submit (i, { Operation::install, jobItem.id, jobItem.zip, jobItem.sha256,
                                      jobItem.version, jobItem.signature, request.install[(size_t) i].olderAllowed });
            }
        }
    };

    std::vector<std::thread> downloaders;

    for (int n = 1; n < juce::jmin (downloadsAtOnce, installs); ++n)
        downloaders.emplace_back (downloadItems);

    downloadItems();

    for (auto& downloader : downloaders)
        downloader.join();

    // A cancelled job still waits for what it handed over; only an end of the
    // program leaves the helper to finish on its own.
    auto leaveHelper = [&] { return workMustEnd() || (stopped() && ! workWasCancelled()); };
    auto sessionError = session->finish (leaveHelper);
    auto answers = session->takeAnswers();

    for (int i = 0; i < count; ++i)
    {
        auto& item = result.items[(size_t) i];
        auto first = i < installs ? firstOf[(size_t) i] : i;

        if (item.error.isNotEmpty())
            continue;

        if (first != i)
        {
            item.error = result.items[(size_t) first].error;
            continue;
        }

        auto answered = answers.find (i);
        item.error = answered != answers.end() ? answered->second
                   : sessionError.isNotEmpty() ? sessionError
                   : juce::String ("install_failed");
    }

    // A program that quits no longer waits: a helper that got its rights
    // still needs the archives, so they stay.
    if (! leaveHelper())
    {
        // Refused at the prompt: what was verified waits for the retry; otherwise
        // what an earlier refused job kept and this one did not take goes too.
        if (keepsDownloadsAfter (sessionError))
            keepVerifiedDownloads (folders, verified);
        else if (! request.install.empty())
            forgetVerifiedDownloads (folders);

        downloads.deleteRecursively();
    }

    // What a Cancel left undone is told as cancelled, not as a failure.
    if (workWasCancelled())
        for (int i = 0; i < count; ++i)
            if (auto& item = result.items[(size_t) i]; item.error.isNotEmpty() && item.error != "unauthorized"
                                                      && answers.find (i < installs ? firstOf[(size_t) i] : i) == answers.end())
                item.error = "cancelled";

    result.error = jobError.isNotEmpty() ? jobError : sessionError;

    for (auto& item : result.items)
        if (result.error.isEmpty())
            result.error = item.error;

    return result;
}

juce::var jobResultPayload (const JobResult& result)
{
    auto payload = makeResult (result.error);

    if (! result.ok())
    {
        juce::Array<juce::var> failed;

        for (auto& item : result.failures())
            failed.add (makeObject ({ { "plugin", item.plugin }, { "operation", operationName (item.operation) }, { "error", item.error } }));

        payload.getDynamicObject()->setProperty ("failed", failed);
    }

    return payload;
}
