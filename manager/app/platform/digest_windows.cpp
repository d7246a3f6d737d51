/*
 * Computes SHA-256 through the Windows CNG library over data fed in pieces. Each object has its
 * own hash handle on one shared provider, and a failure at any step sticks in the ok flag, so the
 * digest comes out empty.
 */
#include "Platform.h"

#include <windows.h>
#include <bcrypt.h>

namespace platform
{
    // The provider is opened once and kept for the life of the process.
    static BCRYPT_ALG_HANDLE sha256Provider()
    {
        // A failed open is kept as nullptr too and is not tried again; every Impl made afterwards
        // starts with ok false.
        static const BCRYPT_ALG_HANDLE provider = []
        {
            BCRYPT_ALG_HANDLE opened = nullptr;
            return BCRYPT_SUCCESS (BCryptOpenAlgorithmProvider (&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ? opened : nullptr;
        }();

        return provider;
    }

    struct Sha256::Impl
    {
        BCRYPT_HASH_HANDLE hash = nullptr;
        bool ok = sha256Provider() != nullptr
               && BCRYPT_SUCCESS (BCryptCreateHash (sha256Provider(), &hash, nullptr, 0, nullptr, 0, 0));

        ~Impl()
        {
            if (hash != nullptr)
                BCryptDestroyHash (hash);
        }
    };

    Sha256::Sha256() : impl (std::make_unique<Impl>()) {}
    Sha256::~Sha256() = default;

    bool Sha256::update (const void* data, size_t size)
    {
        // BCryptHashData takes at most 4 GiB a call.
        for (auto* bytes = static_cast<const unsigned char*> (data); impl->ok && size > 0;)
        {
            // Pieces are at most 1 GiB, which fits a ULONG: 2.5 GiB goes in as 1, 1 and 0.5 GiB.
            auto piece = (ULONG) juce::jmin<size_t> (size, 1u << 30);
            impl->ok = BCRYPT_SUCCESS (BCryptHashData (impl->hash, const_cast<PUCHAR> (bytes), piece, 0));
            bytes += piece;
            size -= piece;
        }

        return impl->ok;
    }

    juce::String Sha256::hexDigest()
    {
        unsigned char digest[32];

        if (! impl->ok || ! BCRYPT_SUCCESS (BCryptFinishHash (impl->hash, digest, sizeof (digest), 0)))
            return {};

        // A finished hash takes no more data, so later calls to update or hexDigest fail here
        // instead of reaching it.
        impl->ok = false;
        return juce::String::toHexString (digest, (int) sizeof (digest), 0);
    }
}
