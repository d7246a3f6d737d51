#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Told, on the downloading thread, the bytes received so far and the announced
    length (-1 when there is none): once when the body starts, then after every chunk. */
using DownloadProgress = std::function<void (juce::int64 received, juce::int64 total)>;

/** How one download behaves besides its address, token and target. */
struct DownloadOptions
{
    DownloadProgress progress;

    /** Asked about ten times a second, on the downloading thread; true ends the
        download with "network" and removes its partial file. When empty,
        workShouldStop() of the calling thread is asked. */
    std::function<bool()> shouldStop;

    /** No byte for this long: the request is made again from where the body
        stopped (an HTTP Range request), at most stallRetries times. */
    int stallTimeoutMs = 15000;
    int stallRetries = 3;

    /** Bytes that keep coming slower than this, on average over slowWindowMs,
        end the request like a stall (and it is made again the same way): a
        trickle must not hold the job, and the place's turn, for ever. */
    int slowestBytesPerSecond = 1024;
    int slowWindowMs = 30000;

    /** A body longer than this is refused ("install_failed"), announced or not. */
    juce::int64 largestBody = juce::int64 (4) << 30;

    /** What the file system must keep free beside the body; a body that would
        leave less is refused ("install_failed"). */
    juce::int64 freeSpaceMargin = juce::int64 (64) << 20;
};

/** What one download answers. */
struct DownloadResult
{
    juce::String error;          // an error code, empty on success
    juce::String announced;      // the trimmed "x-sha256" response header, empty when there is none
    juce::String signature;      // the trimmed "x-signature" and "x-version" headers: the publisher's
    juce::String version;        // signature of what was sent, and the version it names
    juce::String sha256;         // the digest of the bytes received, 64 lower-case hex digits (success only)
    juce::int64 size = 0;        // bytes in the target (success only)
};

/** One authenticated GET of address into target, through target + ".part",
    which takes the target's place only when the body has arrived whole. The
    bytes are hashed as they arrive. Safe to run on several threads at once, for
    different targets. */
DownloadResult downloadToFile (const juce::String& address, const juce::String& token,
                               const juce::File& target, const DownloadOptions& options);

/** SHA-256 of the file as 64 lower-case hex digits; 64 "0" when it cannot be opened. */
juce::String fileSha256 (const juce::File& file);

/** Exactly 64 characters, all hexadecimal digits of either case. */
bool isValidDigest (const juce::String& digest);
