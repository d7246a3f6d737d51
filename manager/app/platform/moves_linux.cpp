/*
 * Moves or swaps paths in one atomic step through renameat2, telling a move across file systems
 * apart from other failures.
 */
#include "Platform.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform
{
    static MoveOutcome renameAt2 (const juce::File& from, const juce::File& to, unsigned int flags)
    {
        if (from.getFullPathName().isEmpty() || to.getFullPathName().isEmpty())
            return MoveOutcome::failed;

        // glibc 2.36 has no wrapper for every flag on every build; the system call has.
        auto result = ::syscall (SYS_renameat2, AT_FDCWD, from.getFullPathName().toRawUTF8(),
                                 AT_FDCWD, to.getFullPathName().toRawUTF8(), flags);

        if (result == 0)
            return MoveOutcome::done;

        // A rename can't cross file systems, so the caller learns of this case separately.
        return errno == EXDEV ? MoveOutcome::crossesFileSystems : MoveOutcome::failed;
    }

    MoveOutcome renameWithoutReplacing (const juce::File& from, const juce::File& to)
    {
        // An existing target makes the call fail, so nothing is overwritten.
        return renameAt2 (from, to, RENAME_NOREPLACE);
    }

    MoveOutcome exchangePaths (const juce::File& first, const juce::File& second)
    {
        // Both paths must exist; neither is missing at any moment of the swap.
        return renameAt2 (first, second, RENAME_EXCHANGE);
    }
}
