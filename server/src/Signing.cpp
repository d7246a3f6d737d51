/*
 * Builds the exact texts that a publisher signature covers, and makes, reads and uses the key that
 * signs them. A statement function turns its fields into text, signStatement signs that text with
 * a key filled by readSigningKey or makeSigningKey, and verifyStatement checks the result against
 * a public key. Keys and signatures are kept as hexadecimal text and pass through hex and unhex. A
 * malformed field gives an empty statement, which verifyStatement refuses.
 */
#include "Signing.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune
{

namespace
{
    constexpr const char* statementHeading = "Kestrune Access publisher signature 1\n";

    // The kind stands right after the heading, so a signature for a manual does not fit an
    // archive. Fields "m1" and "ab" under "manual" give the heading, then the lines manual, m1 and
    // ab.
    std::string statement (const char* kind, std::initializer_list<std::string> fields)
    {
        std::string text = std::string (statementHeading) + kind + "\n";

        for (auto& field : fields)
        {
            // A line break inside a field could make two different field lists give the same text.
            // The explicit length 3 keeps the NUL in the search set.
            if (field.empty() || field.find_first_of (std::string ("\r\n\0", 3)) != std::string::npos)
                return {};

            text += field + "\n";
        }

        return text;
    }

    std::string lower (std::string text)
    {
        for (auto& c : text)
            c = (char) std::tolower ((unsigned char) c);

        return text;
    }

    std::string hex (const unsigned char* data, std::size_t size)
    {
        // sodium_bin2hex also writes a closing NUL: 32 bytes need 65 characters, and the resize
        // leaves 64.
        std::string text (size * 2 + 1, '\0');
        sodium_bin2hex (text.data(), text.size(), data, size);
        text.resize (size * 2);
        return text;
    }

    bool unhex (const std::string& text, unsigned char* out, std::size_t size)
    {
        std::size_t length = 0;
        // The null ignore list means that no spaces or colons are skipped, so 32 bytes take
        // exactly 64 digits.
        return text.size() == size * 2
            && sodium_hex2bin (out, size, text.data(), text.size(), nullptr, &length, nullptr) == 0 && length == size;
    }

    std::string publicOf (const std::string& seed)
    {
        unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
        // Reads crypto_sign_SEEDBYTES bytes whatever the string's length, so the seed must have
        // its full size by now.
        crypto_sign_seed_keypair (pk, sk, (const unsigned char*) seed.data());
        sodium_memzero (sk, sizeof sk);
        return hex (pk, sizeof pk);
    }

    bool writeNew (const std::string& path, const std::string& text, mode_t mode)
    {
        // O_EXCL turns an existing file into an error, so no key is overwritten, and the mode
        // holds from the moment the file exists.
        int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);

        if (fd < 0)
            return false;

        bool ok = ::write (fd, text.data(), text.size()) == (ssize_t) text.size() && ::fsync (fd) == 0;
        return ::close (fd) == 0 && ok;
    }
}

std::string archiveStatement (const std::string& pluginId, const std::string& version,
                              const std::string& platform, const std::string& sha256)
{
    return statement ("plugin archive", { pluginId, version, platform, lower (sha256) });
}

std::string manualStatement (const std::string& lineId, const std::string& sha256)
{
    return statement ("manual", { lineId, lower (sha256) });
}

std::string readSigningKey (const std::string& path, SigningKey& key)
{
    int fd = ::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};

    if (fd < 0)
        return "cannot open the signing key " + path + ": " + std::strerror (errno);

    char text[130] {};
    // O_NONBLOCK above keeps the open from waiting on a pipe, which is then turned down here as
    // not a regular file. Up to 129 bytes are read, so an overlong line still shows as longer than
    // 64 digits and fails in unhex.
    auto got = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) ? ::read (fd, text, sizeof text - 1) : -1;
    ::close (fd);

    if ((info.st_mode & 077) != 0)
        return "the signing key " + path + " may be read by others: chmod 600 it";

    std::string line (text, got > 0 ? (std::size_t) got : 0);

    while (! line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();

    key.seed.assign (crypto_sign_SEEDBYTES, '\0');

    if (! unhex (line, (unsigned char*) key.seed.data(), crypto_sign_SEEDBYTES))
        return "the signing key " + path + " is not one line of 64 hexadecimal digits";

    key.publicHex = publicOf (key.seed);
    return {};
}

std::string makeSigningKey (const std::string& path, SigningKey& key)
{
    key.seed.assign (crypto_sign_SEEDBYTES, '\0');
    randombytes_buf (key.seed.data(), key.seed.size());
    key.publicHex = publicOf (key.seed);

    if (! writeNew (path, hex ((const unsigned char*) key.seed.data(), key.seed.size()) + "\n", 0600))
        return "cannot create the signing key " + path + ": " + std::strerror (errno);

    // When the public half cannot be written, the seed file just made is removed again; left
    // behind, it would make the next attempt fail on O_EXCL.
    if (! writeNew (publicKeyPathFor (path), key.publicHex + "\n", 0644))
    {
        ::unlink (path.c_str());
        return "cannot create " + publicKeyPathFor (path) + ": " + std::strerror (errno);
    }

    return {};
}

std::string publicKeyPathFor (const std::string& path)
{
    // "vendor.key" becomes "vendor.pub"; a path without that ending, or one that is just ".key",
    // keeps its whole name and gains ".pub".
    auto dot = path.size() > 4 && path.compare (path.size() - 4, 4, ".key") == 0 ? path.size() - 4 : path.size();
    return path.substr (0, dot) + ".pub";
}

std::string signStatement (const SigningKey& key, const std::string& text)
{
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], signature[crypto_sign_BYTES];
    crypto_sign_seed_keypair (pk, sk, (const unsigned char*) key.seed.data());
    crypto_sign_detached (signature, nullptr, (const unsigned char*) text.data(), text.size(), sk);
    sodium_memzero (sk, sizeof sk);
    return hex (signature, sizeof signature);
}

bool verifyStatement (const std::string& publicHex, const std::string& text, const std::string& signature)
{
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sig[crypto_sign_BYTES];

    // The order matters: both buffers must be filled by unhex before the signature check reads
    // them.
    return ! text.empty() && unhex (publicHex, pk, sizeof pk) && unhex (signature, sig, sizeof sig)
        && crypto_sign_verify_detached (sig, (const unsigned char*) text.data(), text.size(), pk) == 0;
}

} // namespace kestrune
