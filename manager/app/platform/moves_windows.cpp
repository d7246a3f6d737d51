#include "Platform.h"
#include "windows_text.h"

namespace platform
{
    static MoveOutcome move (const juce::File& from, const juce::File& to)
    {
        if (from.getFullPathName().isEmpty() || to.getFullPathName().isEmpty())
            return MoveOutcome::failed;

        // No MOVEFILE_REPLACE_EXISTING: an existing destination makes it fail.
        if (MoveFileExW (wide (from).c_str(), wide (to).c_str(), MOVEFILE_WRITE_THROUGH))
            return MoveOutcome::done;

        return GetLastError() == ERROR_NOT_SAME_DEVICE ? MoveOutcome::crossesFileSystems : MoveOutcome::failed;
    }

    MoveOutcome renameWithoutReplacing (const juce::File& from, const juce::File& to)
    {
        return move (from, to);
    }

    // Windows cannot swap two folders in one step: the first steps aside under a
    // name beside it, the second takes its place, the first takes the second's.
    // A failure on the way puts back what moved.
    MoveOutcome exchangePaths (const juce::File& first, const juce::File& second)
    {
        if (! first.exists() || ! second.exists())
            return MoveOutcome::failed;

        auto aside = first.getSiblingFile ("." + first.getFileName() + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".swap");

        if (auto moved = move (first, aside); moved != MoveOutcome::done)
            return moved;

        if (auto moved = move (second, first); moved != MoveOutcome::done)
        {
            move (aside, first);
            return moved;
        }

        if (auto moved = move (aside, second); moved != MoveOutcome::done)
        {
            move (first, second);
            move (aside, first);
            return moved;
        }

        return MoveOutcome::done;
    }
}
