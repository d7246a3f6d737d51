#include "TokenStore.h"

#include "../platform/Platform.h"

// The "session" file holds exactly the sealed token (platform::sealSessionToken).
namespace
{
    juce::File sessionFile (const Folders& folders)
    {
        return folders.dataFolder.getChildFile ("session");
    }
}

juce::String readSessionToken (const Folders& folders)
{
    juce::MemoryBlock sealed;

    if (! sessionFile (folders).loadFileAsData (sealed))
        return {};

    return platform::openSessionToken (sealed);
}

juce::var getToken (const Folders& folders)
{
    auto token = readSessionToken (folders);
    return token.isEmpty() ? juce::var() : juce::var (token);
}

void setToken (const Folders& folders, const juce::var& token)
{
    const auto value = token.isString() ? token.toString().removeCharacters ("\r") : juce::String();
    const auto file = sessionFile (folders);

    if (value.isNotEmpty())
    {
        platform::createPrivateFolder (folders.dataFolder);

        if (const auto sealed = platform::sealSessionToken (value);
            ! sealed.isEmpty() && platform::replaceFileContents (file, sealed.getData(), sealed.getSize(), 0600))
            return;
    }

    // Forgetting the token, or failing to keep the new one: no stale token stays behind.
    file.deleteFile();
}
