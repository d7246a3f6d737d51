/*
 * Answers whether a process maps or holds open a regular file inside a folder, by comparing device
 * and inode pairs with what /proc shows. isFolderInUse collects the folder's ids, then either
 * checks process after process up to the first hit or, while a ProcessScanOnce exists, looks them
 * up in one scan shared by such calls. Both ways go through anyMapped and anyHeld and differ in
 * the visitor they pass. A process whose entries can't be read counts as using nothing.
 */
#include "Platform.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace platform
{
    namespace
    {
        using FileId = std::pair<dev_t, ino_t>;

        // Files are known by device and inode: a path means nothing across mount
        // namespaces (a host in a sandbox sees its own /usr/local/lib), an inode does.
        std::set<FileId> filesInside (const juce::File& folder)
        {
            std::set<FileId> ids;

            for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
            {
                struct stat info {};

                // lstat describes a link itself, so a link to a file elsewhere adds nothing to the
                // set.
                if (::lstat (entry.getFile().getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
                    ids.insert ({ info.st_dev, info.st_ino });
            }

            return ids;
        }

        // Each file the process maps, until the visitor answers true.
        // /proc/<pid>/maps: "address perms offset major:minor inode   path"
        bool anyMapped (const juce::String& process, const std::function<bool (FileId)>& visit)
        {
            juce::StringArray lines;
            lines.addLines (juce::File (process + "/maps").loadFileAsString());

            for (auto& line : lines)
            {
                auto fields = juce::StringArray::fromTokens (line, " ", {});
                fields.removeEmptyStrings();

                // Anonymous mappings have no path and give five fields. Entries such as [heap]
                // have six but inode 0, which the check below drops. Spaces in a path only add
                // fields after the ones read here.
                if (fields.size() < 6)
                    continue;

                auto device = fields[3];
                // The device numbers are hexadecimal, the inode decimal: fd:01 becomes major 253
                // and minor 1.
                auto major = (unsigned int) device.upToFirstOccurrenceOf (":", false, false).getHexValue32();
                auto minor = (unsigned int) device.fromFirstOccurrenceOf (":", false, false).getHexValue32();
                auto inode = (ino_t) fields[4].getLargeIntValue();

                if (inode != 0 && visit ({ makedev (major, minor), inode }))
                    return true;
            }

            return false;
        }

        // Each regular file the process holds open, until the visitor answers true.
        bool anyHeld (const juce::String& process, const std::function<bool (FileId)>& visit)
        {
            auto fdFolder = process + "/fd";
            auto* directory = ::opendir (fdFolder.toRawUTF8());

            if (directory == nullptr)
                return false;

            bool found = false;

            while (! found)
            {
                auto* entry = ::readdir (directory);

                if (entry == nullptr)
                    break;

                struct stat info {};

                // stat follows the link in the fd folder to the open file, where lstat would
                // describe the link. Sockets and pipes fail the regular file test, and the dot
                // test skips "." and "..".
                if (entry->d_name[0] != '.' && ::stat ((fdFolder + "/" + juce::String (entry->d_name)).toRawUTF8(), &info) == 0
                    && S_ISREG (info.st_mode))
                    found = visit ({ info.st_dev, info.st_ino });
            }

            ::closedir (directory);
            return found;
        }

        // Both lists are needed: a library stays mapped after its descriptor is closed, and a file
        // that is merely open appears in no mapping.
        bool usesAny (const juce::String& process, const std::set<FileId>& ids)
        {
            auto among = [&ids] (FileId id) { return ids.count (id) > 0; };
            return anyMapped (process, among) || anyHeld (process, among);
        }

        void addUsed (const juce::String& process, std::set<FileId>& used)
        {
            // The visitor answers false each time, so the walk goes on to the last file.
            auto add = [&used] (FileId id) { used.insert (id); return false; };
            anyMapped (process, add);
            anyHeld (process, add);
        }

        // Every file some process maps or holds open, in one pass over /proc.
        std::set<FileId> filesInUse()
        {
            std::set<FileId> used;
            auto* processes = ::opendir ("/proc");

            if (processes == nullptr)
                return used;

            while (auto* entry = ::readdir (processes))
            {
                // /proc also holds entries such as meminfo; the process folders are the ones whose
                // names start with a digit, and no process id starts with 0.
                if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
                    continue;

                addUsed ("/proc/" + juce::String (entry->d_name), used);
            }

            ::closedir (processes);
            return used;
        }

        std::mutex scanLock;
        // Counts the living ProcessScanOnce objects. scanLock guards it together with sharedScan,
        // which stays empty until the first question.
        int scansShared = 0;
        std::optional<std::set<FileId>> sharedScan;
    }

    // Nothing is scanned yet: the first isFolderInUse that needs the scan makes it. Later answers
    // are as old as that scan, so a file opened since then goes unseen.
    ProcessScanOnce::ProcessScanOnce()
    {
        std::lock_guard<std::mutex> guard (scanLock);
        ++scansShared;
    }

    ProcessScanOnce::~ProcessScanOnce()
    {
        std::lock_guard<std::mutex> guard (scanLock);

        // Objects may overlap; the last one to go drops the scan, and the next holder starts
        // afresh.
        if (--scansShared == 0)
            sharedScan.reset();
    }

    bool isFolderInUse (const juce::File& folder)
    {
        const auto ids = filesInside (folder);

        // A missing folder, or one without regular files, is answered without touching /proc.
        if (ids.empty())
            return false;

        {
            std::lock_guard<std::mutex> guard (scanLock);

            if (scansShared > 0)
            {
                // The scan runs under scanLock, so a second caller waits for its result instead of
                // scanning again.
                if (! sharedScan.has_value())
                    sharedScan = filesInUse();

                for (auto& id : ids)
                    if (sharedScan->count (id) > 0)
                        return true;

                return false;
            }
        }

        // Without a shared scan the processes are read anew for this call, and the first match
        // ends the search.
        auto* processes = ::opendir ("/proc");

        if (processes == nullptr)
            return false;

        bool inUse = false;

        while (auto* entry = ::readdir (processes))
        {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
                continue;

            if (usesAny ("/proc/" + juce::String (entry->d_name), ids))
            {
                inUse = true;
                break;
            }
        }

        ::closedir (processes);
        return inUse;
    }
}
