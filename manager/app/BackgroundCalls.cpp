#include "BackgroundCalls.h"

namespace
{
    constexpr int stopWaitMs = 4000;
    std::atomic<bool> abandonedWork { false };
}

BackgroundCalls::BackgroundCalls (const juce::String& threadName)
    : pool (std::make_unique<juce::ThreadPool> (juce::ThreadPoolOptions{}.withThreadName (threadName).withNumberOfThreads (1)))
{
}

BackgroundCalls::~BackgroundCalls()
{
    // From here on no answer reaches its caller.
    masterReference.clear();

    if (pool->removeAllJobs (true, stopWaitMs))
        return;

    // The pool's own destructor would wait again and then kill the thread, which
    // aborts the process. The work runs on until the process ends instead.
    abandonedWork = true;
    pool.release();
}

bool BackgroundCalls::hasAbandonedWork()
{
    return abandonedWork;
}

void BackgroundCalls::later (Completion completion, Work work)
{
    juce::WeakReference<BackgroundCalls> self (this);

    pool->addJob ([self, completion = std::move (completion), work = std::move (work)]
    {
        auto answer = work();

        juce::MessageManager::callAsync ([self, completion, answer]
        {
            if (self != nullptr)
                completion (answer);
        });
    });
}

static thread_local juce::ThreadPoolJob* joinedWork = nullptr;

juce::ThreadPoolJob* currentWork()
{
    auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr ? job : joinedWork;
}

PartOfWork::PartOfWork (juce::ThreadPoolJob* work) : previous (joinedWork)
{
    joinedWork = work;
}

PartOfWork::~PartOfWork()
{
    joinedWork = previous;
}

bool workShouldStop()
{
    auto* job = currentWork();
    return job != nullptr && job->shouldExit();
}

WhenWorkStops::WhenWorkStops (std::function<void()> stopFunction)
    : job (currentWork()),
      stop (std::move (stopFunction))
{
    if (job == nullptr)
        return;

    job->addListener (this);

    // Asked before the listener was there.
    if (job->shouldExit())
        stop();
}

WhenWorkStops::~WhenWorkStops()
{
    // Waits for a call in progress on the asking thread.
    if (job != nullptr)
        job->removeListener (this);
}

void WhenWorkStops::exitSignalSent()
{
    stop();
}
