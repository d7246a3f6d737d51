#include "BackgroundCalls.h"

BackgroundCalls::BackgroundCalls (const juce::String& threadName)
    : pool (juce::ThreadPoolOptions{}.withThreadName (threadName).withNumberOfThreads (1))
{
}

BackgroundCalls::~BackgroundCalls()
{
    // From here on no answer reaches its caller.
    masterReference.clear();
    pool.removeAllJobs (true, 4000);
}

void BackgroundCalls::later (Completion completion, Work work)
{
    juce::WeakReference<BackgroundCalls> self (this);

    pool.addJob ([self, completion = std::move (completion), work = std::move (work)]
    {
        auto answer = work();

        juce::MessageManager::callAsync ([self, completion, answer]
        {
            if (self != nullptr)
                completion (answer);
        });
    });
}
