/*
 * Finds which user asked for the work, even when pkexec runs the program as root, and replaces
 * files in a folder held open by descriptor. The ownership check and the replacement share that
 * descriptor, so both act on the same folder even if its path is swapped in between. replaceFile
 * does not check the owner itself: callers ask belongsToRequester first.
 */
#include "Platform.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace platform
{
    static uid_t requesterUid()
    {
        // pkexec tells the program it starts who asked for it.
        auto asked = juce::SystemStats::getEnvironmentVariable ("PKEXEC_UID", {});

        // Only root heeds the variable, as an ordinary user can set it to anything; nine digits at
        // most, up to 999999999, fit a 32-bit uid_t.
        if (::geteuid() == 0 && asked.isNotEmpty() && asked.containsOnly ("0123456789") && asked.length() < 10)
            return (uid_t) asked.getLargeIntValue();

        return ::getuid();
    }

    juce::String requesterName()
    {
        auto uid = requesterUid();
        struct passwd entry {}, *found = nullptr;
        std::vector<char> buffer (16384);

        if (::getpwuid_r (uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
            return juce::String::fromUTF8 (found->pw_name);

        return "uid " + juce::String ((juce::int64) uid);
    }

    OpenedFolder::OpenedFolder (const juce::File& folder)
        : handle (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }

    OpenedFolder::~OpenedFolder()
    {
        if (handle >= 0)
            ::close ((int) handle);
    }

    bool OpenedFolder::belongsToRequester() const
    {
        auto fd = (int) handle;
        struct stat info {};
        return fd >= 0 && ::fstat (fd, &info) == 0 && info.st_uid == requesterUid();
    }

    bool OpenedFolder::replaceFile (const juce::String& name, const juce::String& text) const
    {
        auto fd = (int) handle;

        // A slash would let the name reach outside the opened folder.
        if (fd < 0 || name.isEmpty() || name.containsChar ('/'))
            return false;

        // A fresh, exclusive file of our own (never one the folder's owner prepared), then renamed over the name.
        auto temporary = "." + name + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
        auto out = ::openat (fd, temporary.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

        if (out < 0)
            return false;

        auto* utf8 = text.toRawUTF8();
        auto size = std::strlen (utf8);
        auto written = ::write (out, utf8, size) == (ssize_t) size;
        ::fchmod (out, 0644);

        // Closing comes first, so the descriptor is released even after a short write; the rename
        // swaps the name in one step, so readers find the old text or the new.
        if (::close (out) == 0 && written && ::renameat (fd, temporary.toRawUTF8(), fd, name.toRawUTF8()) == 0)
            return true;

        ::unlinkat (fd, temporary.toRawUTF8(), 0);
        return false;
    }
}
