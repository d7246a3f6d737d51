/*
 * Runs one HTTP request per call of runTransfer, using a libcurl that is loaded at run time and
 * shared by the whole process. The request is driven by a polling loop on the calling thread;
 * libcurl calls the header and body callbacks from inside that loop, so the Transfer state they
 * share with it needs no lock. Headers gather in the response, the sink is told once that the
 * answer begins, and then it receives the body in pieces. Between polls the loop checks for a stop
 * request, a silent connection and a rate that is too low. However it ends, the outcome comes back
 * as one TransferEnd.
 */
#include "../services/HttpTransfer.h"

#include <curl/curl.h>

#include <dlfcn.h>

#include <thread>
#include <type_traits>

namespace
{
    // The longest wait between two checks of shouldStop and the time limits; network activity ends
    // the wait sooner.
    constexpr int pollIntervalMs = 100;
    constexpr long receiveBufferSize = 256 * 1024;

    /** libcurl, loaded at the first transfer (never linked, as JUCE's own URL
        streams load it): a command that sends no request loads none of it, nor
        the TLS and other libraries below it. Stays loaded for the rest of the
        process. */
    struct Curl
    {
        // decltype takes the exact signatures from curl's header without referring to the
        // functions themselves, so the linker needs no libcurl.
        decltype (&::curl_global_init) global_init = nullptr;
        decltype (&::curl_easy_init) easy_init = nullptr;
        decltype (&::curl_easy_cleanup) easy_cleanup = nullptr;
        decltype (&::curl_easy_getinfo) easy_getinfo = nullptr;
        decltype (&::curl_easy_setopt) easy_setopt = nullptr;
        decltype (&::curl_multi_init) multi_init = nullptr;
        decltype (&::curl_multi_cleanup) multi_cleanup = nullptr;
        decltype (&::curl_multi_add_handle) multi_add_handle = nullptr;
        decltype (&::curl_multi_remove_handle) multi_remove_handle = nullptr;
        decltype (&::curl_multi_perform) multi_perform = nullptr;
        decltype (&::curl_multi_info_read) multi_info_read = nullptr;
        decltype (&::curl_multi_poll) multi_poll = nullptr;
        decltype (&::curl_slist_append) slist_append = nullptr;
        decltype (&::curl_slist_free_all) slist_free_all = nullptr;

        // Succeeds only if every function is found and the global set-up works; global_init is not
        // called when a symbol is missing. The handle is never closed, as the pointers must stay
        // valid.
        bool load()
        {
            auto* handle = ::dlopen ("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);

            if (handle == nullptr)
                return false;

            auto ok = true;
            auto find = [&] (auto& function, const char* name)
            {
                // function is a reference to a pointer, so the reference has to be stripped from
                // its type before the cast. ok stays false after the first missing symbol.
                function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (::dlsym (handle, name));
                ok = ok && function != nullptr;
            };

            find (global_init, "curl_global_init");
            find (easy_init, "curl_easy_init");
            find (easy_cleanup, "curl_easy_cleanup");
            find (easy_getinfo, "curl_easy_getinfo");
            find (easy_setopt, "curl_easy_setopt");
            find (multi_init, "curl_multi_init");
            find (multi_cleanup, "curl_multi_cleanup");
            find (multi_add_handle, "curl_multi_add_handle");
            find (multi_remove_handle, "curl_multi_remove_handle");
            find (multi_perform, "curl_multi_perform");
            find (multi_info_read, "curl_multi_info_read");
            find (multi_poll, "curl_multi_poll");
            find (slist_append, "curl_slist_append");
            find (slist_free_all, "curl_slist_free_all");
            return ok && global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
        }
    };

    /** The library, loaded and initialised once; nullptr when it cannot be. */
    const Curl* loadedCurl()
    {
        // A local static is initialised once even when several threads arrive together: the others
        // wait for the result. A failure is kept too, so loading is not tried again in this
        // process.
        static const Curl* const library = []() -> const Curl*
        {
            static Curl loaded;
            return loaded.load() ? &loaded : nullptr;
        }();

        return library;
    }

    /** The library; only once loadedCurl answered it. */
    const Curl& curl()
    {
        return *loadedCurl();
    }

    // The state of one request, reached by the callbacks through their self pointer. It only
    // refers to the caller's sink and response, so both must outlive it.
    struct Transfer
    {
        Transfer (TransferSink& s, TransferResponse& r) : sink (s), response (r) {}

        TransferSink& sink;
        TransferResponse& response;
        CURL* easy = nullptr;
        // begun says that the sink has been offered the response; refused says that the sink
        // turned down the response or a piece of the body.
        bool begun = false;
        bool refused = false;
        // Time of the last header or body data. The loop also moves it forward while there is no
        // connection yet.
        juce::uint32 lastByte = juce::Time::getMillisecondCounter();
        juce::int64 bodyBytes = 0;

        // The final response's status and length are known once its first
        // body byte arrives, or when the transfer ends without a body.
        bool beginOnce()
        {
            // Later calls repeat the first answer, so the sink sees begin just once however many
            // body pieces follow.
            if (begun)
                return ! refused;

            begun = true;
            long status = 0;
            // A length of -1 stands for unknown, which is also what libcurl reports when the
            // server gave none.
            curl_off_t length = -1;
            curl().easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
            curl().easy_getinfo (easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            response.status = (int) status;
            response.contentLength = length;
            refused = ! sink.begin (response);
            return ! refused;
        }

        // libcurl passes one complete header line per call and aborts the transfer unless the full
        // byte count is returned.
        static size_t onHeader (char* data, size_t size, size_t count, void* self)
        {
            auto& t = *static_cast<Transfer*> (self);
            auto bytes = size * count;
            t.lastByte = juce::Time::getMillisecondCounter();

            auto line = juce::String::fromUTF8 (data, (int) bytes).trimEnd();

            // Every response of a redirect chain starts with its status line.
            if (line.startsWith ("HTTP/"))
                t.response.headers.clear();
            else if (line.containsChar (':'))
            {
                auto name = line.upToFirstOccurrenceOf (":", false, false).trim().toLowerCase();
                auto value = line.fromFirstOccurrenceOf (":", false, false).trimStart();
                // Names are stored in lower case and repeated headers are joined: "Vary: a"
                // followed by "vary: b" ends up as "a,b" under "vary".
                auto earlier = t.response.headers.getValue (name, {});
                t.response.headers.set (name, earlier.isEmpty() ? value : earlier + "," + value);
            }

            return bytes;
        }

        static size_t onBody (char* data, size_t size, size_t count, void* self)
        {
            auto& t = *static_cast<Transfer*> (self);
            auto bytes = size * count;
            t.lastByte = juce::Time::getMillisecondCounter();

            if (! t.beginOnce() || ! t.sink.write (data, bytes))
            {
                // Returning 0 for a piece that holds data makes libcurl abort with a write error;
                // the flag lets endFor tell this from a network failure.
                t.refused = true;
                return 0;
            }

            t.bodyBytes += (juce::int64) bytes;
            return bytes;
        }
    };

    // The order of the tests matters. A refusal reaches here as a libcurl error, so it is checked
    // first. A success may have had no body, so beginOnce still has to offer the response to the
    // sink.
    TransferEnd endFor (CURLcode code, Transfer& t)
    {
        if (t.refused)
            return TransferEnd::refused;

        if (code == CURLE_OK)
            return t.beginOnce() ? TransferEnd::complete : TransferEnd::refused;

        if (code == CURLE_TOO_MANY_REDIRECTS)
        {
            long status = 0;
            curl().easy_getinfo (t.easy, CURLINFO_RESPONSE_CODE, &status);
            // beginOnce has not run for a chain that was given up, so the status of the last
            // redirect is filled in here.
            t.response.status = (int) status;
            return TransferEnd::tooManyRedirects;
        }

        // An answer counts as cut only after the sink was told of it; the same errors before that
        // point fall through to noAnswer.
        if (t.begun && (code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR))
            return TransferEnd::cut;

        return TransferEnd::noAnswer;
    }

    // libcurl leaves the connect time at 0 until the connection to the host is made.
    bool connected (CURL* easy)
    {
        curl_off_t connectTime = 0;
        curl().easy_getinfo (easy, CURLINFO_CONNECT_TIME_T, &connectTime);
        return connectTime > 0;
    }
}

// Starts the loading early and returns at once. It is optional: runTransfer loads the library
// itself, or waits if this thread is still at it.
void prepareTransfers()
{
    // JUCE's URL streams load the same library (the same file, so the same
    // copy) and wait on the loader's lock while this runs.
    std::thread ([] { loadedCurl(); }).detach();
}

// Blocks until the transfer ends and calls the sink on the caller's thread. The response is
// cleared first, so nothing from an earlier request remains in it.
TransferEnd runTransfer (const TransferRequest& request, TransferSink& sink, TransferResponse& response)
{
    response = {};

    if (loadedCurl() == nullptr)
        return TransferEnd::noAnswer;

    Transfer t (sink, response);
    t.easy = curl().easy_init();
    auto* multi = curl().multi_init();

    if (t.easy == nullptr || multi == nullptr)
    {
        // Either of the two may be null here, which both clean-up functions accept.
        curl().easy_cleanup (t.easy);
        curl().multi_cleanup (multi);
        return TransferEnd::noAnswer;
    }

    curl_slist* headers = nullptr;

    for (auto& line : request.headers)
        headers = curl().slist_append (headers, line.toRawUTF8());

    auto* easy = t.easy;
    curl().easy_setopt (easy, CURLOPT_URL, request.address.toRawUTF8());
    curl().easy_setopt (easy, CURLOPT_HTTPHEADER, headers);
    // Keeps libcurl from using signals for time-outs, which would disturb a process with several
    // threads.
    curl().easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Limits redirects as well, so a server cannot send the transfer on to another scheme such as
    // file.
    curl().easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl().easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 1L);
    // easy_setopt takes variable arguments and reads a long here, so the casts are needed.
    curl().easy_setopt (easy, CURLOPT_MAXREDIRS, (long) request.redirects);
    curl().easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) request.connectTimeoutMs);
    curl().easy_setopt (easy, CURLOPT_BUFFERSIZE, receiveBufferSize);
    curl().easy_setopt (easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl().easy_setopt (easy, CURLOPT_HEADERDATA, &t);
    curl().easy_setopt (easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl().easy_setopt (easy, CURLOPT_WRITEDATA, &t);

    curl().multi_add_handle (multi, easy);

    auto end = TransferEnd::noAnswer;

    // The slow window: the bytes that came since it began, once connected.
    auto windowStart = juce::Time::getMillisecondCounter();
    juce::int64 bytesAtWindowStart = 0;

    for (;;)
    {
        int running = 0;
        // Does whatever can be done without waiting; the header and body callbacks run inside this
        // call.
        curl().multi_perform (multi, &running);

        int queued = 0;
        auto* message = curl().multi_info_read (multi, &queued);

        // Looked at before the stop request and the time limits, so a transfer that has just
        // finished keeps its real result.
        if (message != nullptr && message->msg == CURLMSG_DONE)
        {
            end = endFor (message->data.result, t);
            break;
        }

        if (request.shouldStop != nullptr && request.shouldStop())
        {
            end = TransferEnd::stopped;
            break;
        }

        // The stall clock runs once the connection stands; connecting has its own time-out.
        auto quiet = juce::Time::getMillisecondCounter() - t.lastByte;

        if (connected (easy) && (int) quiet > request.stallTimeoutMs)
        {
            end = TransferEnd::stalled;
            break;
        }

        auto now = juce::Time::getMillisecondCounter();

        if (! connected (easy))
        {
            // Restarts both clocks on every pass until the connection stands, so time spent
            // connecting counts neither as silence nor as slowness.
            t.lastByte = windowStart = now;
            bytesAtWindowStart = t.bodyBytes;
        }
        else if (request.slowestBytesPerSecond > 0 && request.slowWindowMs > 0 && (int) (now - windowStart) >= request.slowWindowMs)
        {
            // A whole window slower than the floor counts as a stall.
            if ((t.bodyBytes - bytesAtWindowStart) * 1000 < (juce::int64) request.slowestBytesPerSecond * (juce::int64) (now - windowStart))
            {
                // Multiplying both sides avoids rounding: 40,000 bytes in 10,000 ms against a
                // floor of 5,000 per second compares 40,000,000 with 50,000,000 and ends the
                // transfer.
                end = TransferEnd::stalled;
                break;
            }

            // The next window starts from zero, so a fast stretch earlier on does not make up for
            // a slow one later.
            windowStart = now;
            bytesAtWindowStart = t.bodyBytes;
        }

        curl().multi_poll (multi, nullptr, 0, pollIntervalMs, nullptr);
    }

    // Reached from every exit of the loop, so an unfinished transfer is dropped here. The easy
    // handle leaves the multi handle before either is destroyed, and the header list goes last
    // because the easy handle points to it.
    curl().multi_remove_handle (multi, easy);
    curl().easy_cleanup (easy);
    curl().multi_cleanup (multi);
    curl().slist_free_all (headers);
    return end;
}
