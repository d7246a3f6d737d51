#include "Download.h"
#include "FileStreams.h"
#include "../BackgroundCalls.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{
    constexpr int connectionTimeoutMs = 20000;
    constexpr int redirectsToFollow = 4;
    constexpr int readChunkSize = 65536;
    constexpr size_t fileBufferSize = 16384;

    juce::String codeForStatus (int status)
    {
        if (status == 401)
            return "unauthorized";

        if (status == 404 || status == 503)
            return "not_available";

        return "network";
    }

    // A header line is built from the token: control characters would start a
    // second header of the caller's choosing, so they never reach the request.
    juce::String authorizationHeader (const juce::String& token)
    {
        juce::String clean;

        for (auto c : token)
            if (c >= 0x20 && c != 0x7f)
                clean += juce::String::charToString (c);

        return "Authorization: Bearer " + clean;
    }

    // Streams the body into the partial file. Answers an error code; the caller
    // removes the partial file on failure. A transfer cut short because the
    // program quits is a failure too, so no partial file survives as a whole one.
    juce::String receiveBody (juce::WebInputStream& body, const juce::File& partial)
    {
        juce::FileOutputStream out (partial, fileBufferSize);

        if (! out.openedOk())
            return "install_failed";

        juce::HeapBlock<char> buffer (readChunkSize);

        for (;;)
        {
            auto got = body.read (buffer.get(), readChunkSize);

            // A cut body reads as 0 bytes with the error flag set, never as -1.
            if (got < 0 || body.isError() || workShouldStop())
                return "network";

            if (got == 0)
                break;

            if (! out.write (buffer.get(), (size_t) got))
                return "install_failed";
        }

        out.flush();

        if (out.getStatus().failed())
            return "install_failed";

        return {};
    }
}

juce::String downloadToFile (const juce::String& address, const juce::String& token,
                             const juce::File& target, juce::String& digest)
{
    juce::WebInputStream stream (juce::URL (address), false);
    stream.withExtraHeaders (authorizationHeader (token))
          .withConnectionTimeout (connectionTimeoutMs)
          .withNumRedirectsToFollow (redirectsToFollow);

    // Quitting cuts the request short wherever it waits: for the answer, or for
    // the next piece of a stalled body.
    WhenWorkStops cancel ([&stream] { stream.cancel(); });

    auto connected = stream.connect (nullptr);
    auto status = stream.getStatusCode();
    auto headers = stream.getResponseHeaders();   // names compare without regard to letter case

    // No answer at all leaves the status at 0, which maps to "network" too.
    if (status != 200)
        return codeForStatus (status);

    // Status 200 without a usable stream: the body was cut before it could start.
    if (! connected || stream.isError())
        return "network";

    auto announcedLength = stream.getTotalLength();

    target.getParentDirectory().createDirectory();

    auto partial = target.getSiblingFile (target.getFileName() + ".part");
    partial.deleteFile();

    // A stale partial file that survived the deletion would be appended to.
    if (partial.exists())
        return "install_failed";

    auto error = receiveBody (stream, partial);

    if (error.isEmpty() && announcedLength > 0 && partial.getSize() != announcedLength)
        error = "network";

    if (error.isEmpty() && target.exists() && ! target.deleteFile())
        error = "install_failed";

    if (error.isEmpty() && ! partial.moveFileTo (target))
        error = "install_failed";

    if (error.isNotEmpty())
    {
        partial.deleteFile();
        return error;
    }

    digest = headers.getValue ("x-sha256", {}).trim();
    return {};
}

juce::String fileSha256 (const juce::File& file)
{
    const auto unreadable = juce::String::repeatedString ("0", 64);

    auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return unreadable;

    ::posix_fadvise (fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    Sha256 sha;
    auto ok = readWhole (fd, [&sha] (const void* data, size_t size) { return sha.update (data, size); });
    ::close (fd);

    // A directory opens but fails to read; it has no digest either.
    auto digest = ok ? sha.hexDigest() : juce::String();
    return digest.isNotEmpty() ? digest : unreadable;
}

bool isValidDigest (const juce::String& digest)
{
    return digest.length() == 64 && digest.containsOnly ("0123456789abcdefABCDEF");
}
