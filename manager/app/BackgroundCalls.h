#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Slow native work, run one job at a time on a single worker thread (named
    "Pool" unless told otherwise), with each answer brought back to the message
    thread in the order of the calls. Answers that arrive after this object is
    gone are dropped. */
class BackgroundCalls
{
public:
    using Completion = std::function<void (juce::var)>;
    using Work = std::function<juce::var()>;

    explicit BackgroundCalls (const juce::String& threadName = "Pool");

    /** Removes queued jobs and waits up to 4000 ms for a running one. */
    ~BackgroundCalls();

    /** Runs the work on the worker thread, then the completion with its answer on
        the message thread. Call on the message thread only. */
    void later (Completion completion, Work work);

private:
    juce::ThreadPool pool;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BackgroundCalls)
    JUCE_DECLARE_NON_COPYABLE (BackgroundCalls)
};
