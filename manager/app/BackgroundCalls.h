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

/** True once the background work running on this thread has been asked to stop
    (its pool is shutting down). False on any other thread. */
bool workShouldStop();

/** The background work running on this thread, or nullptr. */
juce::ThreadPoolJob* currentWork();

/** While it lives, the thread it was made on is part of the given background
    work (from currentWork on the work's own thread): workShouldStop and
    WhenWorkStops answer there as on the work's thread. For threads the work
    starts and joins before it ends. */
class PartOfWork final
{
public:
    explicit PartOfWork (juce::ThreadPoolJob* work);
    ~PartOfWork();

private:
    juce::ThreadPoolJob* previous = nullptr;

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
