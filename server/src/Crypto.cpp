/*
 * Wraps libsodium for random tokens, key files, keyed hashes, sealed texts and password hashes.
 * Keys and raw MACs are held as binary strings that may contain zero bytes, while digests and
 * sealed texts leave as hexadecimal through toHex. A key loaded from a file can be split by
 * deriveKey into keys that fit sealText and openSealed. Password hashing and checking share one
 * set of slots, so either can block its thread while the other is busy.
 */
#include "Crypto.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <semaphore>
#include <vector>

namespace kestrune
{

namespace
{
    // Each argon2id run takes its memory cost in RAM: a few at a time is enough
    // and keeps a burst of logins from exhausting memory.
    std::counting_semaphore<64>& hashingSlots()
    {
        // Four runs at once; a fifth caller blocks until one ends. The 64 in the type is only the
        // upper bound the semaphore must support.
        static std::counting_semaphore<64> slots (4);
        return slots;
    }

    // Ties the slot to a scope, so that an early return or an exception gives it back too.
    struct SlotGuard
    {
        SlotGuard() { hashingSlots().acquire(); }
        ~SlotGuard() { hashingSlots().release(); }
    };

    std::string toHex (const unsigned char* data, std::size_t size)
    {
        // sodium_bin2hex also writes a closing zero, hence the extra byte: 3 bytes need 7
        // characters, cut to 6 afterwards.
        std::string hex (size * 2 + 1, '\0');
        sodium_bin2hex (hex.data(), hex.size(), data, size);
        hex.resize (size * 2);
        return hex;
    }

    // HMAC-SHA-256 of data under key, as raw bytes.
    std::string hmacSha256 (const std::string& key, const std::string& data)
    {
        unsigned char mac[crypto_auth_hmacsha256_BYTES];
        crypto_auth_hmacsha256_state state;
        // The init, update and final calls take a key of any length, where the one-shot call
        // expects a fixed size.
        crypto_auth_hmacsha256_init (&state, (const unsigned char*) key.data(), key.size());
        crypto_auth_hmacsha256_update (&state, (const unsigned char*) data.data(), data.size());
        crypto_auth_hmacsha256_final (&state, mac);
        return std::string ((const char*) mac, sizeof (mac));
    }
}

bool initialiseCrypto()
{
    // sodium_init gives 1 when it has already run, so a repeated call still counts as success.
    return sodium_init() >= 0;
}

std::string randomHex (std::size_t bytes)
{
    std::vector<unsigned char> data (bytes);
    randombytes_buf (data.data(), data.size());
    auto hex = toHex (data.data(), data.size());
    sodium_memzero (data.data(), data.size());
    return hex;
}

std::string sixDigitCode()
{
    char text[8];
    // The draw is from 0 to 999999 without modulo bias; 42 becomes "000042". Six digits and the
    // closing zero fit the 8 bytes.
    std::snprintf (text, sizeof (text), "%06u", (unsigned) randombytes_uniform (1000000));
    return text;
}

std::string hmacSha256Hex (const std::string& key, const std::string& data)
{
    auto mac = hmacSha256 (key, data);
    return toHex ((const unsigned char*) mac.data(), mac.size());
}

std::string loadOrCreateKey (const std::string& path, std::string& key)
{
    constexpr std::size_t size = crypto_auth_hmacsha256_KEYBYTES;
    // key is overwritten before anything can fail, so a caller must not use it when an error text
    // comes back.
    key.assign (size, '\0');

    // O_EXCL lets just one process create the file; another one gets EEXIST and reads the existing
    // key below.
    int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (fd >= 0)
    {
        randombytes_buf (key.data(), size);
        // The key counts as stored only once all its bytes are written and flushed. Otherwise the
        // file is removed, since a short one would fail the size check at the next start.
        bool written = ::write (fd, key.data(), size) == (ssize_t) size && ::fsync (fd) == 0;
        ::close (fd);

        if (written)
            return {};

        ::unlink (path.c_str());
        return "cannot write the key file " + path;
    }

    if (errno != EEXIST)
        return "cannot create the key file " + path + ": " + std::strerror (errno);

    // O_NONBLOCK keeps the open from hanging on a FIFO, which the regular-file check then refuses.
    fd = ::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};

    if (fd < 0 || ::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size != (off_t) size
        || ::read (fd, key.data(), size) != (ssize_t) size)
    {
        if (fd >= 0)
            ::close (fd);

        return "the key file " + path + " is not a " + std::to_string (size) + "-byte file";
    }

    ::fchmod (fd, 0600);
    ::close (fd);
    return {};
}

std::string loadKey (const std::string& path, std::string& key)
{
    constexpr std::size_t size = crypto_auth_hmacsha256_KEYBYTES;
    key.assign (size, '\0');
    // Unlike loadOrCreateKey, this follows a symbolic link and leaves the file's mode as it is.
    int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    bool ok = fd >= 0 && ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size == (off_t) size
           && ::read (fd, key.data(), size) == (ssize_t) size;

    if (fd >= 0)
        ::close (fd);

    return ok ? std::string() : "the key file " + path + " is not a readable " + std::to_string (size) + "-byte file";
}

std::string deriveKey (const std::string& key, const std::string& purpose)
{
    // The same key and purpose give the same result each time, so changing a purpose text changes
    // the key and whatever depends on it.
    return hmacSha256 (key, purpose);
}

std::string sealText (const std::string& key, const std::string& text)
{
    // A derived key is one MAC long and secretbox reads exactly its own key size without asking
    // for a length, so the two must agree.
    static_assert (crypto_secretbox_KEYBYTES == crypto_auth_hmacsha256_BYTES);
    // The layout is nonce (24 bytes), MAC (16), then ciphertext: a 5-byte text makes 45 bytes, or
    // 90 digits.
    std::vector<unsigned char> box (crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + text.size());
    // A fresh nonce for each call: repeating one under the same key would break the encryption.
    // Equal texts therefore seal differently.
    randombytes_buf (box.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy (box.data() + crypto_secretbox_NONCEBYTES, (const unsigned char*) text.data(), text.size(),
                           box.data(), (const unsigned char*) key.data());
    return toHex (box.data(), box.size());
}

bool openSealed (const std::string& key, const std::string& sealed, std::string& text)
{
    std::vector<unsigned char> box (sealed.size() / 2);
    std::size_t length = 0;

    // With no end pointer given, an odd digit or a foreign character fails the decoding. The
    // length check keeps the subtractions below from wrapping around.
    if (sodium_hex2bin (box.data(), box.size(), sealed.data(), sealed.size(), nullptr, &length, nullptr) != 0
        || length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return false;

    text.assign (length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    // The MAC is checked before decrypting. On false, text has already been resized and holds
    // nothing usable.
    return crypto_secretbox_open_easy ((unsigned char*) text.data(), box.data() + crypto_secretbox_NONCEBYTES,
                                       length - crypto_secretbox_NONCEBYTES, box.data(), (const unsigned char*) key.data()) == 0;
}

std::string sha256Hex (const std::string& data)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256 (digest, reinterpret_cast<const unsigned char*> (data.data()), data.size());
    return toHex (digest, sizeof (digest));
}

std::string fileSha256Hex (const std::string& path)
{
    auto* file = std::fopen (path.c_str(), "rb");

    if (file == nullptr)
        return {};

    crypto_hash_sha256_state state;
    crypto_hash_sha256_init (&state);
    std::vector<unsigned char> buffer (1 << 16);
    bool failed = false;

    for (;;)
    {
        auto got = std::fread (buffer.data(), 1, buffer.size(), file);

        if (got > 0)
            crypto_hash_sha256_update (&state, buffer.data(), got);

        // A short read means the end or an error, and ferror tells which. A file of exactly 65536
        // bytes takes a second read, which gets 0.
        if (got < buffer.size())
        {
            failed = std::ferror (file) != 0;
            break;
        }
    }

    std::fclose (file);

    if (failed)
        return {};

    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final (&state, digest);
    return toHex (digest, sizeof (digest));
}

bool constantTimeEquals (const std::string& a, const std::string& b)
{
    // sodium_memcmp takes one length for both sides, so unequal sizes must be settled first.
    if (a.size() != b.size())
        return false;

    return sodium_memcmp (a.data(), b.data(), a.size()) == 0;
}

HashCost HashCost::interactive()
{
    return { crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE };
}

HashCost HashCost::minimum()
{
    return { crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN };
}

std::string hashPassword (const std::string& password, const HashCost& cost)
{
    SlotGuard slot;
    char encoded[crypto_pwhash_STRBYTES];

    // The encoded text carries the salt and the costs, so verifyPassword needs no HashCost and
    // older hashes still verify after the cost changes.
    if (crypto_pwhash_str_alg (encoded, password.data(), password.size(),
                               cost.opsLimit, cost.memLimit, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};

    return encoded;
}

bool verifyPassword (const std::string& password, const std::string& encodedHash)
{
    if (encodedHash.empty())
        return false;

    SlotGuard slot;
    return crypto_pwhash_str_verify (encodedHash.c_str(), password.data(), password.size()) == 0;
}

} // namespace kestrune
