/*
 * Signs test archives with Ed25519 pairs from libsodium, standing in for the publisher. A pair is
 * kept as hex text and rebuilt from its seed for every signature. signArchive reads the version
 * out of the archive, hashes the file, has archiveStatement build the text to sign and passes that
 * to TestKey::sign.
 */
#include "Signatures.h"
#include "services/Download.h"
#include "services/PublisherSignature.h"

#include <sodium.h>

namespace
{
    TestKey fromFile (const char* path)
    {
        TestKey key;
        key.seedHex = juce::File (path).loadFileAsString().trim();
        unsigned char seed[crypto_sign_SEEDBYTES], pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
        sodium_hex2bin (seed, sizeof seed, key.seedHex.toRawUTF8(), (size_t) key.seedHex.length(), nullptr, nullptr, nullptr);
        crypto_sign_seed_keypair (pk, sk, seed);
        char hex[crypto_sign_PUBLICKEYBYTES * 2 + 1];
        key.publicHex = sodium_bin2hex (hex, sizeof hex, pk, sizeof pk);
        return key;
    }
}

TestKey TestKey::first()  { return fromFile (KESTRUNE_TEST_PUBLISHER_KEY); }
TestKey TestKey::second() { return fromFile (KESTRUNE_TEST_PUBLISHER_KEY_B); }

TestKey TestKey::unknown()
{
    (void) sodium_init();
    unsigned char seed[crypto_sign_SEEDBYTES], pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    randombytes_buf (seed, sizeof seed);
    crypto_sign_seed_keypair (pk, sk, seed);
    char seedHex[sizeof seed * 2 + 1], pkHex[sizeof pk * 2 + 1];
    return { sodium_bin2hex (seedHex, sizeof seedHex, seed, sizeof seed), sodium_bin2hex (pkHex, sizeof pkHex, pk, sizeof pk) };
}

juce::String TestKey::sign (const juce::String& statement) const
{
    (void) sodium_init();
    unsigned char seed[crypto_sign_SEEDBYTES], pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], signature[crypto_sign_BYTES];
    // The seed alone determines the pair, so publicHex plays no part in signing.
    sodium_hex2bin (seed, sizeof seed, seedHex.toRawUTF8(), (size_t) seedHex.length(), nullptr, nullptr, nullptr);
    crypto_sign_seed_keypair (pk, sk, seed);
    crypto_sign_detached (signature, nullptr, (const unsigned char*) statement.toRawUTF8(), statement.getNumBytesAsUTF8(), sk);
    char hex[sizeof signature * 2 + 1];
    return sodium_bin2hex (hex, sizeof hex, signature, sizeof signature);
}

juce::String archiveVersion (const juce::File& archive)
{
    juce::ZipFile zip (archive);

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        auto* entry = zip.getEntry (i);

        // Only the end of the name is compared, so the bundle folder may have any name; with
        // several bundles the first entry in archive order decides.
        if (entry->filename.endsWith ("Contents/Resources/moduleinfo.json"))
        {
            std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
            // An entry that can't be opened gives a void value, and so an empty version.
            auto info = in != nullptr ? juce::JSON::parse (in->readEntireStreamAsString()) : juce::var();
            return info.getProperty ("Version", {}).toString();
        }
    }

    return {};
}

juce::String signArchive (const juce::File& archive, const juce::String& pluginId, const juce::String& platform,
                          const juce::String& version, const TestKey& key)
{
    // A given version is signed as it stands, even when the archive holds another one, which lets
    // a test sign a false claim.
    auto signedVersion = version.isNotEmpty() ? version : archiveVersion (archive);
    return key.sign (archiveStatement (pluginId, signedVersion, platform, fileSha256 (archive)));
}
