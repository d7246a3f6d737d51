/*
 * Keeps one session token on disk in encrypted form. Reading loads the file and opens it with the
 * platform's session key; a missing file, a wrong key and damaged contents all come back as empty
 * text. Writing seals the text and swaps it into place with a rename, and a failure there ends in
 * deleting the file. Neither the token nor the key is held in memory between calls, so the file is
 * the only shared state.
 */
#include "TokenStore.h"
#include "FileStreams.h"

#include "../platform/Platform.h"

#include <sodium.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

// The "session" file holds the token sealed with the per-user session key:
// a random nonce followed by the authenticated ciphertext, nothing else.
namespace
{
    constexpr size_t nonceSize = crypto_secretbox_NONCEBYTES;
    constexpr size_t sealOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;

    juce::File sessionFile (const Folders& folders)
    {
        return folders.dataFolder.getChildFile ("session");
    }

    // Holds the key for one operation and wipes this copy on every way out of the scope. Reading
    // passes false for create, since a new key could not open an existing file; sealing passes
    // true.
    struct WipedKey
    {
        explicit WipedKey (bool create) : block (platform::sessionKey (create)) {}

        ~WipedKey()
        {
            if (! block.isEmpty())
                sodium_memzero (block.getData(), block.getSize());
        }

        bool isUsable() const { return block.getSize() == crypto_secretbox_KEYBYTES; }
        const unsigned char* bytes() const { return static_cast<const unsigned char*> (block.getData()); }

        juce::MemoryBlock block;
    };

    juce::String openSealed (const juce::MemoryBlock& sealed)
    {
        // Without this check the subtraction below would wrap around. The overhead is 24 + 16 = 40
        // bytes, so a 40-byte file passes and holds an empty text.
        if (sealed.getSize() < sealOverhead)
            return {};

        const WipedKey key (false);

        if (! key.isUsable())
            return {};

        const auto* bytes = static_cast<const unsigned char*> (sealed.getData());
        const auto plainSize = sealed.getSize() - sealOverhead;
        // The extra byte keeps the buffer non-empty, so data() is a valid pointer even when
        // plainSize is 0.
        std::vector<unsigned char> plain (plainSize + 1);
        juce::String token;

        // The tag is checked as part of opening: a changed byte or another key gives a non-zero
        // result, and the token stays empty.
        if (crypto_secretbox_open_easy (plain.data(), bytes + nonceSize, sealed.getSize() - nonceSize, bytes, key.bytes()) == 0)
        {
            const auto* text = reinterpret_cast<const char*> (plain.data());

            // Text only: valid UTF-8 without NUL characters.
            if (std::memchr (text, 0, plainSize) == nullptr
                 && juce::CharPointer_UTF8::isValidString (text, (int) plainSize))
                token = juce::String::fromUTF8 (text, (int) plainSize).trim();
        }

        sodium_memzero (plain.data(), plain.size());
        return token;
    }

    juce::MemoryBlock seal (const juce::String& token)
    {
        const WipedKey key (true);

        if (! key.isUsable())
            return {};

        const auto* text = token.toRawUTF8();
        const auto textSize = token.getNumBytesAsUTF8();

        // A 10-byte token makes a 50-byte block: 24 of nonce, 16 of tag and 10 of text.
        juce::MemoryBlock sealed (sealOverhead + textSize);
        auto* bytes = static_cast<unsigned char*> (sealed.getData());
        // Each sealing needs a fresh nonce, because repeating one under the same key would reveal
        // relations between the texts.
        randombytes_buf (bytes, nonceSize);

        if (crypto_secretbox_easy (bytes + nonceSize, reinterpret_cast<const unsigned char*> (text), textSize, bytes, key.bytes()) != 0)
            return {};

        return sealed;
    }

    /** Writes the bytes to a new private file beside the target, then renames
        it over the target, so that a reader sees the old file or the new one. */
    bool replaceFile (const juce::File& target, const juce::MemoryBlock& bytes)
    {
        unsigned char suffix[8];
        randombytes_buf (suffix, sizeof (suffix));
        // A sibling stays in the same folder, which lets the rename replace the target in one
        // step.
        const auto temporary = target.getSiblingFile ("." + target.getFileName() + "-" + juce::String::toHexString (suffix, sizeof (suffix), 0));
        const auto temporaryPath = temporary.getFullPathName();

        const int fd = ::open (temporaryPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

        if (fd < 0)
            return false;

        // The data must reach the disk before the rename, or a crash could leave the new name on
        // incomplete contents.
        const auto written = writeAll (fd, bytes.getData(), bytes.getSize()) && ::fsync (fd) == 0;

        // close comes first in the condition so that the descriptor is released even when writing
        // failed.
        if (::close (fd) != 0 || ! written
             || ::rename (temporaryPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        {
            ::unlink (temporaryPath.toRawUTF8());
            return false;
        }

        return true;
    }
}

juce::String readSessionToken (const Folders& folders)
{
    juce::MemoryBlock sealed;

    if (! sessionFile (folders).loadFileAsData (sealed))
        return {};

    return openSealed (sealed);
}

juce::var getToken (const Folders& folders)
{
    auto token = readSessionToken (folders);
    return token.isEmpty() ? juce::var() : juce::var (token);
}

void setToken (const Folders& folders, const juce::var& token)
{
    // Anything but a string becomes empty here, and so does a lone "\r"; both lead to the deletion
    // below.
    const auto value = token.isString() ? token.toString().removeCharacters ("\r") : juce::String();
    const auto file = sessionFile (folders);

    if (value.isNotEmpty())
    {
        platform::createPrivateFolder (folders.dataFolder);

        if (const auto sealed = seal (value); ! sealed.isEmpty() && replaceFile (file, sealed))
            return;
    }

    // Forgetting the token, or failing to keep the new one: no stale token stays behind.
    file.deleteFile();
}
