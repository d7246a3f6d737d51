#include "Platform.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace platform
{
    juce::String requesterName()
    {
        // pkexec tells the program it starts who asked for it.
        auto asked = juce::SystemStats::getEnvironmentVariable ("PKEXEC_UID", {});
        auto uid = ::geteuid() == 0 && asked.isNotEmpty() && asked.containsOnly ("0123456789") ? (uid_t) asked.getLargeIntValue()
                                                                                            : ::getuid();
        struct passwd entry {}, *found = nullptr;
        std::vector<char> buffer (16384);

        if (::getpwuid_r (uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
            return juce::String::fromUTF8 (found->pw_name);

        return "uid " + juce::String ((juce::int64) uid);
    }
}
