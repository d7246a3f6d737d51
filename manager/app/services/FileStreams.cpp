/*
 * Wraps the POSIX read, write and open calls and OpenSSL's SHA-256 for files handled in pieces.
 * readWhole can feed Sha256::update directly, and both pass a failure back as false. A Sha256
 * object keeps one success flag from construction on, so callers may check only the final digest.
 */
#include "FileStreams.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool readWhole (int fd, const std::function<bool (const void* data, size_t size)>& sink)
{
    constexpr size_t bufferSize = 1 << 18;
    juce::HeapBlock<unsigned char> buffer (bufferSize);

    for (;;)
    {
        auto got = ::read (fd, buffer.get(), bufferSize);

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
            return got == 0;

        if (! sink (buffer.get(), (size_t) got))
            return false;
    }
}

int openRegularFile (const juce::File& file)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the fstat below then
    // rejects it.
    auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};

    if (fd >= 0 && (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode)))
    {
        ::close (fd);
        return -1;
    }

    return fd;
}

bool writeAll (int fd, const void* data, size_t size)
{
    auto* bytes = static_cast<const unsigned char*> (data);

    for (size_t done = 0; done < size;)
    {
        auto written = ::write (fd, bytes + done, size - done);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        done += (size_t) written;
    }

    return true;
}

Sha256::Sha256()
    : context (EVP_MD_CTX_new())
{
    ok = context != nullptr && EVP_DigestInit_ex (context, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free (context);
}

bool Sha256::update (const void* data, size_t size)
{
    ok = ok && EVP_DigestUpdate (context, data, size) == 1;
    return ok;
}

juce::String Sha256::hexDigest()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;

    if (! ok || EVP_DigestFinal_ex (context, digest, &length) != 1 || length != 32)
        return {};

    // Finishing uses up the context, so a second call answers empty and later updates answer false
    // until a new object is made.
    ok = false;
    return juce::String::toHexString (digest, (int) length, 0);
}
