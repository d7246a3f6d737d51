#include "Platform.h"

#include <dirent.h>
#include <unistd.h>

namespace platform
{
    namespace
    {
        bool isInside (const juce::String& path, const juce::String& folder)
        {
            return path == folder || path.startsWith (folder + "/");
        }

        juce::String linkTarget (const juce::String& link)
        {
            char buffer[4096];
            auto length = ::readlink (link.toRawUTF8(), buffer, sizeof (buffer) - 1);
            return length > 0 ? juce::String::fromUTF8 (buffer, (int) length) : juce::String();
        }

        // The kernel writes " (deleted)" after the path of a file that is gone.
        juce::String withoutDeletedMark (const juce::String& path)
        {
            return path.endsWith (" (deleted)") ? path.dropLastCharacters (10) : path;
        }

        bool mapsFileInside (const juce::String& process, const juce::String& folder)
        {
            juce::StringArray lines;
            lines.addLines (juce::File (process + "/maps").loadFileAsString());

            for (auto& line : lines)
            {
                // address perms offset device inode   path
                auto slash = line.indexOfChar ('/');

                if (slash >= 0 && isInside (withoutDeletedMark (line.substring (slash)), folder))
                    return true;
            }

            return false;
        }

        bool holdsFileInside (const juce::String& process, const juce::String& folder)
        {
            auto fdFolder = process + "/fd";
            auto* directory = ::opendir (fdFolder.toRawUTF8());

            if (directory == nullptr)
                return false;

            bool found = false;

            while (auto* entry = ::readdir (directory))
            {
                if (entry->d_name[0] == '.')
                    continue;

                if (isInside (withoutDeletedMark (linkTarget (fdFolder + "/" + juce::String (entry->d_name))), folder))
                {
                    found = true;
                    break;
                }
            }

            ::closedir (directory);
            return found;
        }
    }

    bool isFolderInUse (const juce::File& folder)
    {
        char resolved[PATH_MAX];

        if (::realpath (folder.getFullPathName().toRawUTF8(), resolved) == nullptr)
            return false;

        const auto path = juce::String::fromUTF8 (resolved);
        auto* processes = ::opendir ("/proc");

        if (processes == nullptr)
            return false;

        bool inUse = false;

        while (auto* entry = ::readdir (processes))
        {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
                continue;

            auto process = "/proc/" + juce::String (entry->d_name);

            if (mapsFileInside (process, path) || holdsFileInside (process, path))
            {
                inUse = true;
                break;
            }
        }

        ::closedir (processes);
        return inUse;
    }
}
