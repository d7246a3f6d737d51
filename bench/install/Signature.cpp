// The publisher's signatures for the install benchmark:
//   install-bench-signature sign KEY_FILE PLUGIN_ID VERSION ZIP   prints the archive's signature
//   install-bench-signature time ROUNDS                           times the program's check of one
// The check is the program's own (the statement and the built-in keys); the
// time is the best of the rounds, per check.
#include "services/Download.h"
#include "services/PublisherSignature.h"

#include <sodium.h>

#include <chrono>
#include <iostream>

int main (int argc, char** argv)
{
    if (sodium_init() < 0)
        return 1;

    const juce::String command (argc > 1 ? argv[1] : "");
    const juce::String digest = juce::String::repeatedString ("5a", 32);

    if (command == "sign" && argc == 6)
    {
        auto seedHex = juce::File (argv[2]).loadFileAsString().trim();
        unsigned char seed[crypto_sign_SEEDBYTES], pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], signature[crypto_sign_BYTES];

        if (sodium_hex2bin (seed, sizeof seed, seedHex.toRawUTF8(), (size_t) seedHex.length(), nullptr, nullptr, nullptr) != 0)
            return 1;

        crypto_sign_seed_keypair (pk, sk, seed);
        auto statement = archiveStatement (argv[3], argv[4], "linux", fileSha256 (juce::File (argv[5])));
        crypto_sign_detached (signature, nullptr, (const unsigned char*) statement.toRawUTF8(), statement.getNumBytesAsUTF8(), sk);
        char hex[sizeof signature * 2 + 1];
        std::cout << sodium_bin2hex (hex, sizeof hex, signature, sizeof signature) << std::endl;
        return 0;
    }

    if (command == "time" && argc == 3)
    {
        // A signature by no built-in key: the check then tries every key, its longest path.
        unsigned char seed[crypto_sign_SEEDBYTES] {}, pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], signature[crypto_sign_BYTES];
        crypto_sign_seed_keypair (pk, sk, seed);
        auto statement = archiveStatement ("kestrune-summit", "2.0.0", "linux", digest);
        crypto_sign_detached (signature, nullptr, (const unsigned char*) statement.toRawUTF8(), statement.getNumBytesAsUTF8(), sk);
        char hex[sizeof signature * 2 + 1];
        const juce::String signatureHex (sodium_bin2hex (hex, sizeof hex, signature, sizeof signature));

        double best = 1e30;
        bool passed = false;

        for (int i = 0; i < std::atoi (argv[2]); ++i)
        {
            auto start = std::chrono::steady_clock::now();
            passed = isSignedByPublisher (archiveStatement ("kestrune-summit", "2.0.0", "linux", digest), signatureHex) || passed;
            best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }

        std::cout << best * 1e6 << (passed ? " passed" : "") << std::endl;
        return 0;
    }

    std::cerr << "usage: install-bench-signature sign KEY_FILE PLUGIN_ID VERSION ZIP | time ROUNDS" << std::endl;
    return 2;
}
