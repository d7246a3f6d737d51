#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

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

    /** Removes queued jobs, asks a running one to stop and waits up to 4000 ms
        for it. Work that is still running then is left to the end of the process
        (see hasAbandonedWork), never stopped by force. */
    ~BackgroundCalls();

    /** Runs the work on the worker thread, then the completion with its answer on
        the message thread. Call on the message thread only. */
    void later (Completion completion, Work work);

    /** True once some pool was destroyed while its work still ran. The process
        should then end without running static destructors under that work. */
    static bool hasAbandonedWork();

private:
    std::unique_ptr<juce::ThreadPool> pool;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BackgroundCalls)
    JUCE_DECLARE_NON_COPYABLE (BackgroundCalls)
};

/** True once the work running on this thread has been asked to stop: its pool
    is shutting down, the juce::Thread it runs on was told to exit, or a
    StopScope on this thread holds a stop request that has been made. */
bool workShouldStop();

/** A request to stop that any thread may make and several threads may watch:
    the Cancel of one install job. */
class StopRequest
{
public:
    void request() noexcept         { requested = true; }
    bool isRequested() const noexcept { return requested; }

private:
    std::atomic<bool> requested { false };
};

/** While it lives, workShouldStop on this thread also answers true once the
    request has been made. Scopes nest; each covers its own thread only. */
class StopScope
{
public:
    explicit StopScope (std::shared_ptr<StopRequest> request);
    ~StopScope();

private:
    std::shared_ptr<StopRequest> request;

    JUCE_DECLARE_NON_COPYABLE (StopScope)
};

/** While it lives, calls stop as soon as the background work running on this
    thread is asked to stop (on the thread that asks), or at once when it
    already was. Outside background work it does nothing. For waits that cannot
    look at workShouldStop themselves, such as a blocking network read. */
class WhenWorkStops final : private juce::Thread::Listener
{
public:
    explicit WhenWorkStops (std::function<void()> stop);
    ~WhenWorkStops() override;

private:
    void exitSignalSent() override;

    juce::ThreadPoolJob* job = nullptr;
    std::function<void()> stop;

    JUCE_DECLARE_NON_COPYABLE (WhenWorkStops)
};
