#pragma once

#include "../install/InstallProgress.h"

#include <map>
#include <mutex>

/** Shows an install job's progress on standard error: on a terminal a bar per
    item, each on a line of its own that is drawn again in place as its bytes
    arrive (items may advance side by side); otherwise one plain line per step. */
class ProgressLines
{
public:
    /** installs: false for a job that only removes or goes back, which then never
        says how many plugins it installs. */
    ProgressLines (juce::String language, bool onTerminal, int columns = 80, bool installs = true);

    /** Takes one report of the job; called on the job's thread. */
    void report (const InstallProgress& progress);

    /** The name the person knows a plugin by. */
    static juce::String displayName (const juce::String& pluginId);

    /** A byte count as the page writes it: kB below a megabyte, else MB with one decimal. */
    static juce::String sizeText (const juce::String& language, juce::int64 bytes);

private:
    juce::String barLine (const InstallProgress& progress) const;
    void drawBar (const InstallProgress& progress);
    void write (const juce::String& text);

    const juce::String lang;
    const bool terminal;
    const int columns;
    const bool installs;
    std::mutex lock;
    std::map<int, InstallProgress::Phase> itemPhases;   // the last step told of each item
    std::map<int, int> itemRows;                        // terminal: the line of each item's bar
    int rows = 0;                                       // terminal: lines written so far
    std::map<int, InstallProgress> heldBack;            // terminal: bars not drawn while the prompt waits
    std::optional<InstallProgress::Phase> jobPhase;
};
