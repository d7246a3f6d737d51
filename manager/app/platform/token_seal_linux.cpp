/*
 * Encrypts a session token into a block of bytes and turns such a block back into text. Both
 * directions take the key from sessionKey through WipedKey, which clears its copy when the
 * function returns. Sealing passes true for create, opening passes false. Failures come back as an
 * empty block or an empty string, not as an error.
 */
#include "Platform.h"

#include <sodium.h>

#include <cstring>
#include <vector>

// A random nonce followed by the authenticated ciphertext (libsodium's
// secretbox) under the per-user session key, nothing else.
namespace platform
{
    namespace
    {
        constexpr size_t nonceSize = crypto_secretbox_NONCEBYTES;
        // 24 bytes of nonce and 16 of authentication tag: a token of 100 bytes is sealed into 140.
        constexpr size_t sealOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;

        struct WipedKey
        {
            explicit WipedKey (bool create) : block (sessionKey (create)) {}

            ~WipedKey()
            {
                // sodium_memzero is not optimised away, as a plain memset before the memory is
                // freed could be.
                if (! block.isEmpty())
                    sodium_memzero (block.getData(), block.getSize());
            }

            // libsodium takes no key length and reads KEYBYTES bytes, so another size must not
            // reach it.
            bool isUsable() const { return block.getSize() == crypto_secretbox_KEYBYTES; }
            const unsigned char* bytes() const { return static_cast<const unsigned char*> (block.getData()); }

            juce::MemoryBlock block;
        };
    }

    juce::String openSessionToken (const juce::MemoryBlock& sealed)
    {
        // Keeps the subtraction for plainSize from wrapping round. Exactly 40 bytes pass, as a
        // sealed empty token.
        if (sealed.getSize() < sealOverhead)
            return {};

        const WipedKey key (false);

        if (! key.isUsable())
            return {};

        const auto* bytes = static_cast<const unsigned char*> (sealed.getData());
        const auto plainSize = sealed.getSize() - sealOverhead;
        // The extra byte keeps the buffer from being empty when plainSize is 0.
        std::vector<unsigned char> plain (plainSize + 1);
        juce::String token;

        // The length covers tag and ciphertext: of 140 bytes, 116 go in and 100 come out. Altered
        // bytes or another key fail the check, and the token stays empty.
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

    juce::MemoryBlock sealSessionToken (const juce::String& token)
    {
        const WipedKey key (true);

        if (! key.isUsable())
            return {};

        const auto* text = token.toRawUTF8();
        const auto textSize = token.getNumBytesAsUTF8();

        juce::MemoryBlock sealed (sealOverhead + textSize);
        auto* bytes = static_cast<unsigned char*> (sealed.getData());
        // A nonce must not repeat under one key; 24 random bytes make that negligible. Sealing the
        // same token twice therefore gives different bytes.
        randombytes_buf (bytes, nonceSize);

        if (crypto_secretbox_easy (bytes + nonceSize, reinterpret_cast<const unsigned char*> (text), textSize, bytes, key.bytes()) != 0)
            return {};

        return sealed;
    }
}
