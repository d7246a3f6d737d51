#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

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
    request has been made. Scopes nest; each covers its own thread only (and the
    threads that join its work through PartOfWork). */
class StopScope
{
public:
    explicit StopScope (std::shared_ptr<StopRequest> request);
    ~StopScope();

private:
    std::shared_ptr<StopRequest> request;

    JUCE_DECLARE_NON_COPYABLE (StopScope)
};

/** True when the background work running on this thread must end: its pool is
    shutting down or the juce::Thread it runs on was told to exit. Unlike
    workShouldStop, a StopScope's request does not count: a cancelled job still
    waits for what it has already handed over. */
bool workMustEnd();

/** True when a StopScope's request on this thread has been made: a Cancel. */
bool workWasCancelled();

/** The background work running on this thread and the stop requests it is
    under, as a thread it starts takes them over. */
struct WorkOfThread
{
    juce::ThreadPoolJob* job = nullptr;
    juce::Thread* thread = nullptr;
    std::vector<StopRequest*> stopRequests;
};

/** What runs on this thread now, for a thread it starts. */
WorkOfThread currentWork();

/** While it lives, the thread it was made on is part of the given background
    work (from currentWork on the work's own thread): workShouldStop and
    WhenWorkStops answer there as on the work's thread. For threads the work
    starts and joins before it ends. */
class PartOfWork final
{
public:
    explicit PartOfWork (const WorkOfThread& work);
    ~PartOfWork();

private:
    const WorkOfThread* previous = nullptr;
    size_t stopsBefore = 0;

    JUCE_DECLARE_NON_COPYABLE (PartOfWork)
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
