#include "BackgroundCalls.h"

namespace
{
    constexpr int stopWaitMs = 4000;
    std::atomic<bool> abandonedWork { false };
}

BackgroundCalls::BackgroundCalls (const juce::String& threadName)
    // Named members only: the default thread count would read the processor
    // list first, to be replaced at once.
    : pool (std::make_unique<juce::ThreadPool> (juce::ThreadPoolOptions { .threadName = threadName, .numberOfThreads = 1 }))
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
    // Gives up ownership without running the destructor, so the pool is leaked on purpose.
    pool.release();
}

bool BackgroundCalls::hasAbandonedWork()
{
    return abandonedWork;
}

void BackgroundCalls::later (Completion completion, Work work)
{
    // Taken before the job is queued; the worker only carries it along, and it is tested in the
    // message callback, just before the completion would run.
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

namespace
{
    thread_local std::vector<StopRequest*> scopeRequests;
    thread_local const WorkOfThread* joinedWork = nullptr;

    juce::ThreadPoolJob* poolJob()
    {
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        // The thread's own job comes first; the joined work's job is used only where there is
        // none.
        return job != nullptr || joinedWork == nullptr ? job : joinedWork->job;
    }

    juce::Thread* ownThread()
    {
        auto* thread = juce::Thread::getCurrentThread();
        return thread != nullptr || joinedWork == nullptr ? thread : joinedWork->thread;
    }
}

WorkOfThread currentWork()
{
    return { poolJob(), ownThread(), scopeRequests };
}

PartOfWork::PartOfWork (const WorkOfThread& work) : previous (joinedWork), stopsBefore (scopeRequests.size())
{
    // Only the address is kept, so the WorkOfThread must outlive this object.
    joinedWork = &work;
    scopeRequests.insert (scopeRequests.end(), work.stopRequests.begin(), work.stopRequests.end());
}

PartOfWork::~PartOfWork()
{
    // Cuts the list back to its earlier length: with 1 request before and 2 taken over, it goes
    // from 3 to 1. Scopes made in between must already be gone.
    scopeRequests.resize (stopsBefore);
    joinedWork = previous;
}

bool workMustEnd()
{
    if (auto* job = poolJob())
        return job->shouldExit();

    auto* thread = ownThread();
    return thread != nullptr && thread->threadShouldExit();
}

bool workWasCancelled()
{
    for (auto* request : scopeRequests)
        if (request->isRequested())
            return true;

    return false;
}

bool workShouldStop()
{
    return workWasCancelled() || workMustEnd();
}

StopScope::StopScope (std::shared_ptr<StopRequest> r)
    : request (std::move (r))
{
    if (request != nullptr)
        scopeRequests.push_back (request.get());
}

StopScope::~StopScope()
{
    // Removes the last entry, whichever it is, so scopes on a thread must end in the reverse order
    // of their making.
    if (request != nullptr)
        scopeRequests.pop_back();
}

WhenWorkStops::WhenWorkStops (std::function<void()> stopFunction)
    : job (poolJob()),
      stop (std::move (stopFunction))
{
    if (job == nullptr)
        return;

    // Listening starts before the flag is read, since a request made between the two would
    // otherwise be missed. Both may see the same request, so stop must bear being called twice.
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
