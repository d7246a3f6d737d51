/*
 * Checks Ed25519 signatures with libsodium; a library that fails to start counts as a failed
 * check.
 */
#include "Ed25519.h"

#include <sodium.h>

// libsodium takes bare pointers, so a size mismatch would otherwise go unnoticed and read beyond
// the arrays.
static_assert (crypto_sign_BYTES == ed25519::signatureSize);
static_assert (crypto_sign_PUBLICKEYBYTES == ed25519::publicKeySize);

bool ed25519::verify (const void* message, size_t messageSize,
                      const std::uint8_t (&signature)[signatureSize],
                      const std::uint8_t (&publicKey)[publicKeySize])
{
    // Safe to call again and from several threads.
    if (sodium_init() < 0)
        return false;

    return crypto_sign_verify_detached (signature, static_cast<const unsigned char*> (message),
                                        messageSize, publicKey) == 0;
}
