/*
 * Computes SHA-256 through OpenSSL over data fed in pieces, with one flag that carries a failure
 * at any step through to an empty digest.
 */
#include "Platform.h"

#include <openssl/evp.h>

namespace platform
{
    struct Sha256::Impl
    {
        // Must stay declared before ok, whose initialiser uses it.
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        bool ok = context != nullptr && EVP_DigestInit_ex (context, EVP_sha256(), nullptr) == 1;

        ~Impl() { EVP_MD_CTX_free (context); }
    };

    Sha256::Sha256() : impl (std::make_unique<Impl>()) {}
    Sha256::~Sha256() = default;

    bool Sha256::update (const void* data, size_t size)
    {
        impl->ok = impl->ok && EVP_DigestUpdate (impl->context, data, size) == 1;
        return impl->ok;
    }

    juce::String Sha256::hexDigest()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;

        if (! impl->ok || EVP_DigestFinal_ex (impl->context, digest, &length) != 1 || length != 32)
            return {};

        // Finalising ends the context, so a later update returns false and a second hexDigest
        // returns an empty string.
        impl->ok = false;
        return juce::String::toHexString (digest, (int) length, 0);
    }
}
