#include "Platform.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

                if (::lstat (entry.getFile().getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
                    ids.insert ({ info.st_dev, info.st_ino });
            }

            return ids;
        }

        // /proc/<pid>/maps: "address perms offset major:minor inode   path"
        bool mapsAny (const juce::String& process, const std::set<FileId>& ids)
        {
            juce::StringArray lines;
            lines.addLines (juce::File (process + "/maps").loadFileAsString());

            for (auto& line : lines)
            {
                auto fields = juce::StringArray::fromTokens (line, " ", {});
                fields.removeEmptyStrings();

                if (fields.size() < 6)
                    continue;

                auto device = fields[3];
                auto major = (unsigned int) device.upToFirstOccurrenceOf (":", false, false).getHexValue32();
                auto minor = (unsigned int) device.fromFirstOccurrenceOf (":", false, false).getHexValue32();
                auto inode = (ino_t) fields[4].getLargeIntValue();

                if (inode != 0 && ids.count ({ makedev (major, minor), inode }) > 0)
                    return true;
            }

            return false;
        }

        // The files a process maps, added to the set.
        void mappedBy (const juce::String& process, std::set<FileId>& used)
        {
            juce::StringArray lines;
            lines.addLines (juce::File (process + "/maps").loadFileAsString());

            for (auto& line : lines)
            {
                auto fields = juce::StringArray::fromTokens (line, " ", {});
                fields.removeEmptyStrings();

                if (fields.size() < 6)
                    continue;

                auto device = fields[3];
                auto major = (unsigned int) device.upToFirstOccurrenceOf (":", false, false).getHexValue32();
                auto minor = (unsigned int) device.fromFirstOccurrenceOf (":", false, false).getHexValue32();
                auto inode = (ino_t) fields[4].getLargeIntValue();

                if (inode != 0)
                    used.insert ({ makedev (major, minor), inode });
            }
        }

        // The files a process holds open, added to the set.
        void heldBy (const juce::String& process, std::set<FileId>& used)
        {
            auto fdFolder = process + "/fd";
            auto* directory = ::opendir (fdFolder.toRawUTF8());

            if (directory == nullptr)
                return;

            while (auto* entry = ::readdir (directory))
            {
                struct stat info {};

                if (entry->d_name[0] != '.' && ::stat ((fdFolder + "/" + juce::String (entry->d_name)).toRawUTF8(), &info) == 0
                    && S_ISREG (info.st_mode))
                    used.insert ({ info.st_dev, info.st_ino });
            }

            ::closedir (directory);
        }

        bool holdsAny (const juce::String& process, const std::set<FileId>& ids)
        {
            auto fdFolder = process + "/fd";
            auto* directory = ::opendir (fdFolder.toRawUTF8());

            if (directory == nullptr)
                return false;

            bool found = false;

            while (auto* entry = ::readdir (directory))
            {
                struct stat info {};

                if (entry->d_name[0] != '.'
                    && ::stat ((fdFolder + "/" + juce::String (entry->d_name)).toRawUTF8(), &info) == 0
                    && ids.count ({ info.st_dev, info.st_ino }) > 0)
                {
                    found = true;
                    break;
                }
            }

            ::closedir (directory);
            return found;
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
                if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
                    continue;

                auto process = "/proc/" + juce::String (entry->d_name);
                mappedBy (process, used);
                heldBy (process, used);
            }

            ::closedir (processes);
            return used;
        }

        std::mutex scanLock;
        int scansShared = 0;
        std::optional<std::set<FileId>> sharedScan;
    }

    ProcessScanOnce::ProcessScanOnce()
    {
        std::lock_guard<std::mutex> guard (scanLock);
        ++scansShared;
    }

    ProcessScanOnce::~ProcessScanOnce()
    {
        std::lock_guard<std::mutex> guard (scanLock);

        if (--scansShared == 0)
            sharedScan.reset();
    }

    bool isFolderInUse (const juce::File& folder)
    {
        const auto ids = filesInside (folder);

        if (ids.empty())
            return false;

        {
            std::lock_guard<std::mutex> guard (scanLock);

            if (scansShared > 0)
            {
                if (! sharedScan.has_value())
                    sharedScan = filesInUse();

                for (auto& id : ids)
                    if (sharedScan->count (id) > 0)
                        return true;

                return false;
            }
        }

        auto* processes = ::opendir ("/proc");

        if (processes == nullptr)
            return false;

        bool inUse = false;

        while (auto* entry = ::readdir (processes))
        {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
                continue;

            auto process = "/proc/" + juce::String (entry->d_name);

            if (mapsAny (process, ids) || holdsAny (process, ids))
            {
                inUse = true;
                break;
            }
        }

        ::closedir (processes);
        return inUse;
    }
}
