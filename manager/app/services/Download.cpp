/*
 * Downloads one address into a file, resuming after a broken or stalled transfer, and computes
 * SHA-256 digests. downloadToFile runs one transfer per attempt and passes each the same
 * PartialFile, whose byte count, running hash and open descriptor carry over, so a resumed body
 * continues both file and digest. The transfer calls begin, then write for each piece; finish may
 * run only after a complete end, and discard cleans up otherwise. Errors travel as short codes,
 * from the sink through its error field or from the response status.
 */
#include "Download.h"
#include "HttpTransfer.h"
#include "../BackgroundCalls.h"
#include "../platform/Platform.h"

namespace
{
    constexpr int connectionTimeoutMs = 20000;
    constexpr int redirectsToFollow = 4;
    constexpr juce::int64 freeSpaceCheckEvery = 1 << 20;
    constexpr int pauseBeforeRetryMs = 250;

    DownloadResult failed (const juce::String& code)
    {
        DownloadResult result;
        result.error = code;
        return result;
    }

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

        // Such characters are dropped rather than refused: "ab\r\ncd" is sent as "abcd".
        for (auto c : token)
            if (c >= 0x20 && c != 0x7f)
                clean += juce::String::charToString (c);

        return "Authorization: Bearer " + clean;
    }

    // "bytes 600-999/1000": the first byte's offset and the whole length (-1 for "*").
    bool parseContentRange (const juce::String& value, juce::int64& first, juce::int64& whole)
    {
        auto text = value.trim();

        if (! text.startsWithIgnoreCase ("bytes "))
            return false;

        auto range = text.substring (6).trim();
        auto from = range.upToFirstOccurrenceOf ("-", false, false);
        auto total = range.fromFirstOccurrenceOf ("/", false, false).trim();

        if (from.isEmpty() || ! from.containsOnly ("0123456789"))
            return false;

        first = from.getLargeIntValue();
        whole = total.containsOnly ("0123456789") && total.isNotEmpty() ? total.getLargeIntValue() : -1;
        return true;
    }

    // The partial file beside the target, written and hashed as the body
    // arrives; a resumed request appends to it, a full answer starts it again.
    class PartialFile final : public TransferSink
    {
    public:
        PartialFile (const juce::File& t, const DownloadOptions& o)
            : target (t), partial (t.getSiblingFile (t.getFileName() + ".part")), options (o)
        {
        }

        ~PartialFile() override
        {
            discard();
        }

        // Bytes written and hashed since the last fresh start; also the offset the next Range
        // request asks from.
        juce::int64 received = 0;
        juce::int64 total = -1;
        juce::String announced, signature, version;
        // Set by fail; downloadToFile reads it when the transfer ended because this sink answered
        // false.
        juce::String error;
        bool restart = false;       // the server's file changed: ask again from the start

        bool begin (const TransferResponse& response) override
        {
            auto digest = response.headers.getValue ("x-sha256", {}).trim();

            // A 206 makes sense only when a range was asked for, which happens only once something
            // has been received; any other 206 ends as "broken_resume" below.
            if (response.status == 206 && received > 0)
            {
                juce::int64 first = -1, whole = -1;

                // The piece must start exactly where the file ends: with 600 bytes received, an
                // answer starting at 500 would repeat a hundred bytes in both file and hash.
                if (! parseContentRange (response.headers.getValue ("content-range", {}), first, whole) || first != received)
                    return fail ("broken_resume");

                // A resumed body must be the rest of the same file; the rest of
                // another one is not written, and the file is asked for again whole.
                if (digest != announced)
                {
                    // With received back at 0 the next request carries no Range header. If the
                    // file cannot be emptied, restart stays false and the download ends with
                    // "install_failed".
                    restart = startAgain();
                    return false;
                }

                // The content length of a 206 covers only the rest: 600 bytes received and 400
                // announced make a total of 1000.
                total = whole >= 0 ? whole : (response.contentLength >= 0 ? received + response.contentLength : -1);
            }
            else if (response.status == 200)
            {
                // Also reached when a server answers a Range request with the whole body: what was
                // kept so far is thrown away first.
                if (! startAgain())
                    return false;

                announced = digest;
                signature = response.headers.getValue ("x-signature", {}).trim();
                version = response.headers.getValue ("x-version", {}).trim();
                total = response.contentLength;
            }
            else
            {
                return fail (response.status == 206 ? juce::String ("broken_resume") : codeForStatus (response.status));
            }

            // Opened only after the status is accepted, so an error answer creates no file. On a
            // resume the descriptor is still open from the earlier attempt.
            if (fd < 0 && ! open())
                return false;

            // An unknown total of -1 passes the size comparison; write then enforces the limit as
            // the bytes come.
            if (total > options.largestBody || ! hasRoomFor (total >= 0 ? total - received : 0))
                return fail ("install_failed");

            tell();
            return true;
        }

        bool write (const void* data, size_t size) override
        {
            // Tested before writing, so the partial file never grows past largestBody, whatever
            // length was announced.
            if (received + (juce::int64) size > options.largestBody)
                return fail ("install_failed");

            if (! platform::writeAll (fd, data, size) || ! sha->update (data, size))
                return fail ("install_failed");

            received += (juce::int64) size;
            sinceSpaceCheck += (juce::int64) size;

            // A body without a length may go on for ever: it stops short of filling the disk.
            if (sinceSpaceCheck >= freeSpaceCheckEvery)
            {
                sinceSpaceCheck = 0;

                if (! hasRoomFor (0))
                    return fail ("install_failed");
            }

            tell();
            return true;
        }

        bool hasStarted() const { return fd >= 0; }

        // Closes the partial file and gives it the target's name.
        DownloadResult finish()
        {
            DownloadResult result;

            // A body of unknown length cannot be checked here; the transfer's own complete end is
            // all there is to go by.
            if (total >= 0 && received != total)
                return failed ("network");

            auto closed = platform::closeFile (fd);
            // Cleared even when closing failed, so that discard does not close the same descriptor
            // twice.
            fd = -1;
            result.sha256 = sha->hexDigest();

            if (! closed || result.sha256.isEmpty())
                return failed ("install_failed");

            if (target.exists() && ! target.deleteFile())
                return failed ("install_failed");

            if (! partial.moveFileTo (target))
                return failed ("install_failed");

            result.announced = announced;
            result.signature = signature;
            result.version = version;
            result.size = received;
            return result;
        }

        // The destructor calls this after a success too: by then the partial file bears the
        // target's name, so there is nothing left to delete. Calling it repeatedly is harmless.
        void discard()
        {
            if (fd >= 0)
            {
                platform::closeFile (fd);
                fd = -1;
            }

            if (created)
                partial.deleteFile();
        }

    private:
        bool fail (const juce::String& code)
        {
            error = code;
            return false;
        }

        bool open()
        {
            target.getParentDirectory().createDirectory();

            // A stale partial file from a run that was stopped is replaced, never appended to.
            partial.deleteFile();
            fd = platform::createNewFile (partial, 0644);

            if (fd < 0)
                return fail ("install_failed");

            // Set only once the file is made, so discard leaves alone a partial file this object
            // did not create.
            created = true;
            return true;
        }

        bool startAgain()
        {
            // A new hash, because the old one already holds bytes that are about to be dropped;
            // the digest must cover the file from its first byte.
            sha = std::make_unique<platform::Sha256>();
            received = 0;
            sinceSpaceCheck = 0;

            if (fd >= 0 && ! platform::truncateFile (fd))
                return fail ("install_failed");

            return true;
        }

        bool hasRoomFor (juce::int64 bytes)
        {
            auto free = platform::freeSpaceAt (partial.getParentDirectory());
            // A negative answer means the free space is unknown and counts as enough. With the
            // default margin of 64 MiB, 100 MiB still to come need 164 MiB free.
            return free < 0 || bytes + options.freeSpaceMargin <= free;
        }

        void tell()
        {
            if (options.progress != nullptr)
                options.progress (received, total);
        }

        juce::File target, partial;
        // Held by reference, so the options must outlive this object.
        const DownloadOptions& options;
        std::unique_ptr<platform::Sha256> sha = std::make_unique<platform::Sha256>();
        int fd = -1;
        bool created = false;
        juce::int64 sinceSpaceCheck = 0;
    };

    void pause (int ms, const std::function<bool()>& shouldStop)
    {
        // Sleeps in slices of 50 ms, asking before each, so a stop is noticed within about one
        // slice; 250 ms make at most five.
        for (int waited = 0; waited < ms && ! shouldStop(); waited += 50)
            juce::Thread::sleep (50);
    }
}

DownloadResult downloadToFile (const juce::String& address, const juce::String& token,
                               const juce::File& target, const DownloadOptions& options)
{
    std::function<bool()> shouldStop = options.shouldStop != nullptr ? options.shouldStop
                                                                     : std::function<bool()> (workShouldStop);

    TransferRequest request;
    request.address = address;
    request.connectTimeoutMs = connectionTimeoutMs;
    request.stallTimeoutMs = options.stallTimeoutMs;
    request.slowestBytesPerSecond = options.slowestBytesPerSecond;
    request.slowWindowMs = options.slowWindowMs;
    request.redirects = redirectsToFollow;
    request.shouldStop = shouldStop;

    // Lives outside the loop so that its progress survives from one attempt to the next; every way
    // out of the function runs its destructor.
    PartialFile file (target, options);

    // The first pass is not a retry: with stallRetries at 3, at most four requests are made.
    for (int retries = 0;; ++retries)
    {
        request.headers = { authorizationHeader (token) };

        // Resumes where the body stopped; a server that ignores the range
        // answers the whole body again, and the file starts over.
        if (file.received > 0)
            request.headers.add ("Range: bytes=" + juce::String (file.received) + "-");

        TransferResponse response;
        // Cleared for each attempt; a true left from an earlier one would make a later, final
        // refusal look retryable.
        file.restart = false;
        auto end = runTransfer (request, file, response);

        if (end == TransferEnd::complete)
        {
            auto result = file.finish();

            if (result.error.isNotEmpty())
                file.discard();

            return result;
        }

        // A missing answer, too many redirects or a stop end the download at once. A refusal is
        // retried only when the sink has emptied its file for a fresh start.
        auto retryable = end == TransferEnd::stalled || end == TransferEnd::cut
                      || (end == TransferEnd::refused && file.restart);

        if (! retryable || retries >= options.stallRetries || shouldStop())
        {
            file.discard();

            // error is empty when the retries ran out on a changed file; that case falls through
            // to "network" below.
            if (end == TransferEnd::refused && file.error.isNotEmpty())
                return failed (file.error);

            if (end == TransferEnd::tooManyRedirects)
                return failed ("too_many_redirects");

            // No answer at all leaves the status at 0, which maps to "network" too.
            return failed (response.status != 200 && response.status != 206 && response.status != 0
                               ? codeForStatus (response.status) : juce::String ("network"));
        }

        // A cut can come at once and would use up the retries in a moment; a stall has already
        // waited out its time limit.
        if (end == TransferEnd::cut)
            pause (pauseBeforeRetryMs, shouldStop);
    }
}

juce::String fileSha256 (const juce::File& file)
{
    const auto unreadable = juce::String::repeatedString ("0", 64);

    auto fd = platform::openForReading (file, true);

    if (fd < 0)
        return unreadable;

    platform::Sha256 sha;
    // The file is hashed piece by piece, never held whole in memory, and the descriptor is closed
    // whether or not reading succeeded.
    auto ok = platform::readWhole (fd, [&sha] (const void* data, size_t size) { return sha.update (data, size); });
    platform::closeFile (fd);

    // A directory opens but fails to read; it has no digest either.
    auto digest = ok ? sha.hexDigest() : juce::String();
    return digest.isNotEmpty() ? digest : unreadable;
}

bool isValidDigest (const juce::String& digest)
{
    return digest.length() == 64 && digest.containsOnly ("0123456789abcdefABCDEF");
}
