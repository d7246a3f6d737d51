#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

/** Where a running install job stands: one report per step, and byte counts
    while an archive arrives. */
struct InstallProgress
{
    enum class Phase { downloading, verifying, authorizing, installing };

    juce::String plugin;     // the item's id; for the whole-job phases, the last item's
    int index = 0;           // 0-based position of the item in the job; count - 1 for the whole-job phases
    int count = 0;           // items in the job
    Phase phase = Phase::downloading;
    juce::int64 received = 0;
    juce::int64 total = -1;  // -1 when the size is not known
};

/** Receives the reports of one job, on the job's own thread. */
using InstallProgressSink = std::function<void (const InstallProgress&)>;

/** "downloading", "verifying", "authorizing" or "installing". */
juce::String phaseName (InstallProgress::Phase phase);

/** The report as the page receives it: { plugin, index, count, phase, received, total }. */
juce::var progressPayload (const InstallProgress& progress);

/** Passes reports on, at most one per interval for the same item and phase.
    A report that comes too soon is held back and goes out ahead of the next
    report for another item or phase: the last byte count of a download is
    never lost, and every change of phase is passed on at once. */
class ProgressThrottle
{
public:
    explicit ProgressThrottle (InstallProgressSink sink, double intervalMs = 100.0);

    void report (const InstallProgress& progress);

private:
    void flush();
    void send (const InstallProgress& progress, double now);

    InstallProgressSink sink;
    double intervalMs;
    double lastSent = 0.0;
    std::optional<InstallProgress> last, held;
};
