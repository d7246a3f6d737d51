#include "Job.h"
#include "Catalog.h"
#include "PlaceLock.h"
#include "PlaceWork.h"
#include "../Result.h"
#include "../platform/Platform.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace
{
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

    /** The person's own place: the same operations as the helper's, on a thread
        of this process, so that extraction overlaps the next download. */
    class OwnProcessSession final : public Session
    {
    public:
        explicit OwnProcessSession (const Folders& placeFolders)
            : work (placeFolders), worker ([this] { serve(); })
        {
        }

        ~OwnProcessSession() override
        {
            close();

            if (worker.joinable())
                worker.join();
        }

        void submit (int index, const PlaceOperation& operation) override
        {
            std::lock_guard<std::mutex> guard (queueLock);
            queue.push_back ({ index, operation });
            queueChanged.notify_all();
        }

        bool isGone() override { return false; }

        juce::String finish (const StopCheck&) override
        {
            close();
            worker.join();
            return {};
        }

    private:
        void close()
        {
            std::lock_guard<std::mutex> guard (queueLock);
            closed = true;
            queueChanged.notify_all();
        }

        void serve()
        {
            for (;;)
            {
                std::unique_lock<std::mutex> guard (queueLock);
                queueChanged.wait (guard, [this] { return closed || ! queue.empty(); });

                if (queue.empty())
                    return;

                auto [index, operation] = queue.front();
                queue.pop_front();
                guard.unlock();

                answer (index, work.run (operation));
            }
        }

        PlaceWork work;
        std::mutex queueLock;
        std::condition_variable queueChanged;
        std::deque<std::pair<int, PlaceOperation>> queue;
        bool closed = false;
        std::thread worker;
    };

    /** The machine-wide place: the elevated helper, started with the session. */
    class HelperSession final : public Session
    {
    public:
        HelperSession (const juce::File& executable, platform::ElevationListener stages)
            : helper (executable, std::move (stages), [this] (const juce::String& line) { takeAnswer (line); })
        {
        }

        void submit (int index, const PlaceOperation& operation) override
        {
            helper.send (operationLine (index, operation));
        }

        bool isGone() override { return helper.hasEnded(); }

        juce::String finish (const StopCheck& shouldStop) override
        {
            return helper.finish (shouldStop);
        }

    private:
        void takeAnswer (const juce::String& line)
        {
            int index = -1;
            juce::String error;

            if (parseAnswerLine (line, index, error))
                answer (index, error);
        }

        platform::ElevatedHelper helper;
    };

    /** Reports from the job's thread and the helper's reader, one at a time. The
        whole job's steps pass at once and leave the items' byte counts paced as they were. */
    class SharedThrottle
    {
    public:
        explicit SharedThrottle (const InstallProgressSink& s) : sink (s), throttle (s) {}

        void report (const InstallProgress& progress)
        {
            std::lock_guard<std::mutex> guard (lock);
            throttle.report (progress);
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
        ProgressThrottle throttle;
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

    if (! placeLock.take (stopped))
    {
        result.error = "install_failed";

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
        });
    }

    // Removals and returns need no download: they go first.
    for (int i = (int) request.install.size(); i < count; ++i)
    {
        auto& item = result.items[(size_t) i];
        session->submit (i, { item.operation, item.plugin, {}, {} });
    }

    std::vector<juce::File> archives;
    juce::String jobError;

    if (! request.install.empty())
        platform::createPrivateFolder (folders.dataFolder.getChildFile ("downloads"));

    for (int i = 0; i < (int) request.install.size(); ++i)
    {
        auto& item = result.items[(size_t) i];

        if (jobError.isNotEmpty() || stopped() || session->isGone())
        {
            item.error = jobError.isNotEmpty() ? jobError : juce::String ("install_failed");
            continue;
        }

        JobItem jobItem;
        auto step = [&] (InstallProgress::Phase phase, juce::int64 received, juce::int64 total)
        {
            throttle.report ({ item.plugin, i, count, phase, received, total });
        };

        item.error = downloadPlugin (folders, context.serverAddress, context.token, request.install[(size_t) i], jobItem, step);

        // A refused session refuses every download: the job ends there.
        if (item.error == "unauthorized")
            jobError = item.error;

        if (item.error.isEmpty())
        {
            archives.push_back (jobItem.zip);
            session->submit (i, { Operation::install, jobItem.id, jobItem.zip, jobItem.sha256 });
        }
    }

    auto sessionError = session->finish (shouldStop);
    auto answers = session->takeAnswers();

    for (int i = 0; i < count; ++i)
    {
        auto& item = result.items[(size_t) i];

        if (item.error.isNotEmpty())
            continue;

        auto answered = answers.find (i);
        item.error = answered != answers.end() ? answered->second
                   : sessionError.isNotEmpty() ? sessionError
                   : juce::String ("install_failed");
    }

    // A program that quits no longer waits: a helper that got its rights
    // still needs the archives, so they stay.
    if (! stopped())
        for (auto& archive : archives)
            archive.deleteFile();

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
