#pragma once

#include <juce_core/juce_core.h>

#include <functional>

struct evp_md_ctx_st;

/** Reads an open file to its end in large pieces, handing each piece to the
    sink, and retries reads that a signal interrupted. False on a read error or
    as soon as the sink answers false. */
bool readWhole (int fd, const std::function<bool (const void* data, size_t size)>& sink);

/** Opens a regular file for reading, never through a link, never a FIFO or a
    device (for paths in folders that another user controls); -1 otherwise. */
int openRegularFile (const juce::File& file);

/** Writes every byte to an open file, retrying short and interrupted writes. */
bool writeAll (int fd, const void* data, size_t size);

/** SHA-256 over pieces of data, with OpenSSL (about 19 times faster here than
    JUCE's own). */
class Sha256
{
public:
    Sha256();
    ~Sha256();

    /** Adds a piece; false once anything has failed. */
    bool update (const void* data, size_t size);

    /** The digest as 64 lower-case hexadecimal digits, or empty after a failure. */
    juce::String hexDigest();

private:
    evp_md_ctx_st* context = nullptr;
    bool ok = false;

    JUCE_DECLARE_NON_COPYABLE (Sha256)
};
