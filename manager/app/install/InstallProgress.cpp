/*
 * Turns install reports into the form the page receives and limits how often they reach the sink.
 * ProgressThrottle remembers the last report it sent and at most one it held back; a change of
 * item or phase releases the held one first, so reports stay in order. It has no lock of its own,
 * so callers on several threads must take turns.
 */
#include "InstallProgress.h"
#include "../Result.h"

juce::String phaseName (InstallProgress::Phase phase)
{
    switch (phase)
    {
        case InstallProgress::Phase::downloading:  return "downloading";
        case InstallProgress::Phase::verifying:    return "verifying";
        case InstallProgress::Phase::authorizing:  return "authorizing";
        case InstallProgress::Phase::installing:   return "installing";
    }

    return {};
}

juce::var progressPayload (const InstallProgress& progress)
{
    return makeObject ({ { "plugin", progress.plugin },
                         { "index", progress.index },
                         { "count", progress.count },
                         { "phase", phaseName (progress.phase) },
                         { "received", progress.received },
                         { "total", progress.total } });
}

ProgressThrottle::ProgressThrottle (InstallProgressSink s, double interval)
    : sink (std::move (s)), intervalMs (interval)
{
}

void ProgressThrottle::report (const InstallProgress& progress)
{
    if (sink == nullptr)
        return;

    auto now = juce::Time::getMillisecondCounterHiRes();
    auto sameStep = last.has_value() && last->index == progress.index && last->phase == progress.phase;

    if (! sameStep)
    {
        flush();
        send (progress, now);
        return;
    }

    if (now - lastSent < intervalMs)
    {
        // A newer report replaces the held one. At an interval of 100 ms, reports at 0, 40, 80 and
        // 120 ms send the first and the last.
        held = progress;
        return;
    }

    held.reset();
    send (progress, now);
}

void ProgressThrottle::flush()
{
    if (held.has_value())
    {
        // Copied first, because the reset destroys the held report.
        auto progress = *held;
        held.reset();
        send (progress, juce::Time::getMillisecondCounterHiRes());
    }
}

void ProgressThrottle::send (const InstallProgress& progress, double now)
{
    last = progress;
    lastSent = now;
    sink (progress);
}
