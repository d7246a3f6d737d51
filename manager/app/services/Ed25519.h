#pragma once

#include <cstddef>
#include <cstdint>

/** Ed25519 signature checks, behind the one call the program needs, so that
    each toolchain can bring its own implementation (libsodium here). */
namespace ed25519
{
    constexpr size_t signatureSize = 64;
    constexpr size_t publicKeySize = 32;

    /** True when the signature over the message was made by the key's owner. */
    bool verify (const void* message, size_t messageSize,
                 const std::uint8_t (&signature)[signatureSize],
                 const std::uint8_t (&publicKey)[publicKeySize]);
}
