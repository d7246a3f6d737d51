#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Told, on the downloading thread, the bytes received so far and the announced
    length (-1 when there is none): once when the body starts, then after every chunk. */
using DownloadProgress = std::function<void (juce::int64 received, juce::int64 total)>;

/** One authenticated GET of address into target, through target + ".part".
    Answers an error code, empty on success; on success digest receives the
    trimmed "x-sha256" response header (empty when there is none). */
juce::String downloadToFile (const juce::String& address, const juce::String& token,
                             const juce::File& target, juce::String& digest,
                             const DownloadProgress& progress = {});

/** SHA-256 of the file as 64 lower-case hex digits; 64 "0" when it cannot be opened. */
juce::String fileSha256 (const juce::File& file);

/** Exactly 64 characters, all hexadecimal digits of either case. */
bool isValidDigest (const juce::String& digest);
