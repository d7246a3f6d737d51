/*
 * Builds the exact texts a publisher signs and checks signatures over them. A statement is a
 * heading, a kind and its fields, each on a line of its own, so a signature for a manual cannot
 * pass for one of an archive. An unfit field yields an empty text, which isSignedByPublisher
 * refuses.
 */
#include "PublisherSignature.h"
#include "Ed25519.h"

namespace
{
    // Changing it makes every signature made so far worthless.
    constexpr const char* statementHeading = "Kestrune Access publisher signature 1\n";

    juce::String statement (const juce::String& kind, std::initializer_list<juce::String> fields)
    {
        juce::String text (statementHeading);
        text << kind << "\n";

        for (auto& field : fields)
        {
            // A line break inside a field could make one field read as two.
            if (field.isEmpty() || field.containsAnyOf ("\r\n") || field.containsChar (0))
                return {};

            text << field << "\n";
        }

        return text;
    }

    template <size_t size>
    bool fromHex (const juce::String& text, std::uint8_t (&bytes)[size])
    {
        // A 64-byte signature needs exactly 128 digits, two per byte.
        if ((size_t) text.length() != size * 2 || ! text.containsOnly ("0123456789abcdefABCDEF"))
            return false;

        for (size_t i = 0; i < size; ++i)
            bytes[i] = (std::uint8_t) text.substring ((int) i * 2, (int) i * 2 + 2).getHexValue32();

        return true;
    }
}

juce::String archiveStatement (const juce::String& pluginId, const juce::String& version,
                               const juce::String& platform, const juce::String& sha256)
{
    // Lower case, because the signature covers exact bytes and a digest may arrive in either case.
    return statement ("plugin archive", { pluginId, version, platform, sha256.toLowerCase() });
}

juce::String manualStatement (const juce::String& lineId, const juce::String& sha256)
{
    return statement ("manual", { lineId, sha256.toLowerCase() });
}

bool isSignedByPublisher (const juce::String& text, const juce::String& signature, const juce::StringArray& keys)
{
    std::uint8_t signatureBytes[ed25519::signatureSize];

    if (text.isEmpty() || ! fromHex (signature.trim(), signatureBytes))
        return false;

    auto* message = text.toRawUTF8();
    auto size = text.getNumBytesAsUTF8();

    // One matching key is enough; a malformed key is skipped, and an empty list accepts nothing.
    for (auto& key : keys)
    {
        std::uint8_t keyBytes[ed25519::publicKeySize];

        if (fromHex (key, keyBytes) && ed25519::verify (message, size, signatureBytes, keyBytes))
            return true;
    }

    return false;
}
