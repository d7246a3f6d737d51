#include "../services/HttpTransfer.h"
#include "windows_text.h"

#include <winhttp.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// WinHTTP in its blocking form, on a thread of its own, so that the calling
// thread can ask shouldStop ten times a second, notice a stall and hand the
// body to the sink as it arrives; stopping closes the request, which ends any
// call that waits on it. The system's proxy settings apply, automatic
// configuration (WPAD, a PAC file) included.
namespace
{
    constexpr int pollIntervalMs = 100;
    constexpr DWORD pieceSize = 256 * 1024;
    constexpr size_t piecesAhead = 4;

    struct Handle
    {
        HINTERNET h = nullptr;
        ~Handle() { close(); }
        void close() { if (h != nullptr) WinHttpCloseHandle (std::exchange (h, nullptr)); }
    };

    HINTERNET openSession()
    {
        constexpr auto agent = L"Kestrune Access";

        // Windows 8.1 and later: the system's settings, automatic configuration included.
        if (auto session = WinHttpOpen (agent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0))
            return session;

        return WinHttpOpen (agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    }

    // Where the automatic form is missing: the person's own settings (a fixed
    // proxy, a PAC address or detection) as Internet Options holds them.
    void applyPersonalProxy (HINTERNET session, HINTERNET request, const std::wstring& address)
    {
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings {};

        if (! WinHttpGetIEProxyConfigForCurrentUser (&settings))
            return;

        WINHTTP_PROXY_INFO info {};
        WINHTTP_AUTOPROXY_OPTIONS automatic {};
        auto found = false;

        if (settings.fAutoDetect || settings.lpszAutoConfigUrl != nullptr)
        {
            automatic.dwFlags = settings.lpszAutoConfigUrl != nullptr ? WINHTTP_AUTOPROXY_CONFIG_URL : WINHTTP_AUTOPROXY_AUTO_DETECT;
            automatic.dwAutoDetectFlags = settings.fAutoDetect ? WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A : 0;
            automatic.lpszAutoConfigUrl = settings.lpszAutoConfigUrl;
            automatic.fAutoLogonIfChallenged = TRUE;
            found = WinHttpGetProxyForUrl (session, address.c_str(), &automatic, &info) != 0;
        }

        if (! found && settings.lpszProxy != nullptr)
        {
            info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
            info.lpszProxy = settings.lpszProxy;
            info.lpszProxyBypass = settings.lpszProxyBypass;
            found = true;
            settings.lpszProxy = settings.lpszProxyBypass = nullptr;
        }

        if (found)
            WinHttpSetOption (request, WINHTTP_OPTION_PROXY, &info, sizeof (info));

        for (auto* text : { settings.lpszAutoConfigUrl, settings.lpszProxy, settings.lpszProxyBypass })
            if (text != nullptr)
                GlobalFree (text);
    }

    void parseHeaders (const juce::String& raw, TransferResponse& response)
    {
        response.headers.clear();

        for (auto& line : juce::StringArray::fromLines (raw))
        {
            if (line.startsWith ("HTTP/") || ! line.containsChar (':'))
                continue;

            auto name = line.upToFirstOccurrenceOf (":", false, false).trim().toLowerCase();
            auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
            auto earlier = response.headers.getValue (name, {});
            response.headers.set (name, earlier.isEmpty() ? value : earlier + "," + value);
        }
    }

    // What the transfer thread hands the calling thread. Shared by both: a
    // transfer thread that a closed request does not wake at once (Wine) ends
    // on WinHTTP's receive time-out, after the caller has gone.
    struct Exchange
    {
        Handle session, connection;
        HINTERNET request = nullptr;     // closed by the caller, which cancels what waits on it
        std::wstring headers;
        std::mutex lock;
        std::condition_variable changed;
        std::deque<juce::MemoryBlock> pieces;
        bool connected = false, answered = false, finished = false, cut = false, tooManyRedirects = false, done = false;
        TransferResponse response;
        juce::uint32 lastByte = juce::Time::getMillisecondCounter();
    };

    void transferOn (HINTERNET request, const std::wstring& headers, Exchange& x)
    {
        // The request handle stays valid until the caller closes it, after this thread said it finished.
        auto sent = WinHttpSendRequest (request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                                        (DWORD) -1, WINHTTP_NO_REQUEST_DATA, 0, 0, 0);

        if (sent)
        {
            std::lock_guard<std::mutex> guard (x.lock);
            x.connected = true;
            x.lastByte = juce::Time::getMillisecondCounter();
        }

        if (! sent || ! WinHttpReceiveResponse (request, nullptr))
        {
            std::lock_guard<std::mutex> guard (x.lock);
            x.tooManyRedirects = GetLastError() == ERROR_WINHTTP_REDIRECT_FAILED;
            x.finished = true;
            x.changed.notify_all();
            return;
        }

        TransferResponse response;
        DWORD status = 0, size = sizeof (status);
        WinHttpQueryHeaders (request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
        response.status = (int) status;

        DWORD rawSize = 0;
        WinHttpQueryHeaders (request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &rawSize, WINHTTP_NO_HEADER_INDEX);
        std::wstring raw (rawSize / sizeof (wchar_t) + 1, L'\0');

        if (rawSize > 0 && WinHttpQueryHeaders (request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &rawSize, WINHTTP_NO_HEADER_INDEX))
            parseHeaders (juce::String (raw.c_str()), response);

        auto length = response.headers.getValue ("content-length", {}).trim();
        response.contentLength = length.isNotEmpty() && length.containsOnly ("0123456789") ? length.getLargeIntValue() : -1;

        {
            std::lock_guard<std::mutex> guard (x.lock);
            x.response = response;
            x.answered = true;
            x.lastByte = juce::Time::getMillisecondCounter();
            x.changed.notify_all();
        }

        auto complete = false;

        for (;;)
        {
            juce::MemoryBlock piece (pieceSize);
            DWORD got = 0;

            if (! WinHttpReadData (request, piece.getData(), pieceSize, &got))
                break;

            if (got == 0)
            {
                complete = true;
                break;
            }

            piece.setSize (got);
            std::unique_lock<std::mutex> guard (x.lock);
            x.lastByte = juce::Time::getMillisecondCounter();
            x.pieces.push_back (std::move (piece));
            x.changed.notify_all();

            // The calling thread keeps up, or the transfer waits for it (not counted as a stall).
            x.changed.wait (guard, [&x] { return x.pieces.size() < piecesAhead || x.finished; });

            if (x.finished)
                return;
        }

        // A body shorter than its announced length ended early: the connection broke.
        std::lock_guard<std::mutex> guard (x.lock);
        x.cut = ! complete;
        x.finished = true;
        x.changed.notify_all();
    }
}

// WinHTTP is part of the system and linked: nothing to load first.
void prepareTransfers() {}

TransferEnd runTransfer (const TransferRequest& request, TransferSink& sink, TransferResponse& response)
{
    response = {};

    auto address = platform::wide (request.address);
    URL_COMPONENTS parts { sizeof (parts) };
    wchar_t host[256] = {}, path[4096] = {};
    parts.lpszHostName = host;
    parts.dwHostNameLength = (DWORD) std::size (host);
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = (DWORD) std::size (path);
    parts.dwSchemeLength = 1;
    parts.dwExtraInfoLength = 1;

    if (! WinHttpCrackUrl (address.c_str(), 0, 0, &parts)
         || (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS))
        return TransferEnd::noAnswer;

    std::wstring target = path;

    if (parts.lpszExtraInfo != nullptr)
        target += std::wstring (parts.lpszExtraInfo, parts.dwExtraInfoLength);

    auto shared = std::make_shared<Exchange>();
    auto& x = *shared;
    auto& session = x.session;
    auto& connection = x.connection;
    session.h = openSession();

    if (session.h == nullptr)
        return TransferEnd::noAnswer;

    // Connecting and name lookup have their own time-out; the stall watch below
    // ends a quiet transfer, WinHTTP's receive time-out only backs it up.
    WinHttpSetTimeouts (session.h, request.connectTimeoutMs, request.connectTimeoutMs, request.connectTimeoutMs,
                        request.stallTimeoutMs + 2000);

    // WinHTTP would carry the request's own headers, the token among them, to
    // whatever host a redirect names: a request with credentials follows none.
    auto carriesCredentials = false;

    for (auto& line : request.headers)
        carriesCredentials = carriesCredentials || line.startsWithIgnoreCase ("authorization:");

    DWORD redirectPolicy = carriesCredentials ? WINHTTP_OPTION_REDIRECT_POLICY_NEVER
                                              : WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    WinHttpSetOption (session.h, WINHTTP_OPTION_REDIRECT_POLICY, &redirectPolicy, sizeof (redirectPolicy));
    DWORD redirects = (DWORD) juce::jmax (0, request.redirects);
    WinHttpSetOption (session.h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof (redirects));

    connection.h = WinHttpConnect (session.h, host, parts.nPort, 0);
    x.request = connection.h == nullptr ? nullptr
              : WinHttpOpenRequest (connection.h, L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);

    if (x.request == nullptr)
        return TransferEnd::noAnswer;

    // Bodies arrive as they are: no decompression, so lengths and ranges are the file's.
    DWORD noDecoding = 0;
    WinHttpSetOption (x.request, WINHTTP_OPTION_DECOMPRESSION, &noDecoding, sizeof (noDecoding));

    applyPersonalProxy (session.h, x.request, address);

    for (auto& line : request.headers)
        x.headers += platform::wide (line) + L"\r\n";

    std::thread transfer ([shared]
    {
        transferOn (shared->request, shared->headers, *shared);
        std::lock_guard<std::mutex> guard (shared->lock);
        shared->done = true;
        shared->changed.notify_all();
    });

    auto end = TransferEnd::noAnswer;
    bool begun = false;

    auto beginOnce = [&]
    {
        if (begun)
            return true;

        begun = true;
        return sink.begin (response);
    };

    std::unique_lock<std::mutex> guard (x.lock);

    for (;;)
    {
        x.changed.wait_for (guard, std::chrono::milliseconds (pollIntervalMs),
                            [&x] { return ! x.pieces.empty() || x.finished; });

        if (x.answered && ! begun)
            response = x.response;

        if (! x.pieces.empty())
        {
            auto piece = std::move (x.pieces.front());
            x.pieces.pop_front();
            x.changed.notify_all();
            guard.unlock();
            auto taken = beginOnce() && sink.write (piece.getData(), piece.getSize());
            guard.lock();

            if (! taken)
            {
                end = TransferEnd::refused;
                break;
            }

            continue;
        }

        if (x.finished)
        {
            if (x.answered)
            {
                response = x.response;
                guard.unlock();
                auto taken = beginOnce();
                guard.lock();
                end = ! taken ? TransferEnd::refused : x.cut ? TransferEnd::cut : TransferEnd::complete;
            }
            else if (x.tooManyRedirects)
            {
                end = TransferEnd::noAnswer;
            }

            break;
        }

        guard.unlock();
        auto stop = request.shouldStop != nullptr && request.shouldStop();
        guard.lock();

        if (stop)
        {
            end = TransferEnd::stopped;
            break;
        }

        // The stall clock runs once the request went out; connecting has its own time-out.
        if (x.connected && (int) (juce::Time::getMillisecondCounter() - x.lastByte) > request.stallTimeoutMs)
        {
            end = TransferEnd::stalled;
            break;
        }
    }

    // Closing the request ends whatever call the transfer thread waits in; a
    // thread it does not wake at once is left to end on its own.
    x.finished = true;
    x.changed.notify_all();
    auto closing = std::exchange (x.request, nullptr);
    guard.unlock();
    WinHttpCloseHandle (closing);
    guard.lock();

    if (x.changed.wait_for (guard, std::chrono::seconds (1), [&x] { return x.done; }))
    {
        guard.unlock();
        transfer.join();
    }
    else
    {
        guard.unlock();
        transfer.detach();
    }

    return end;
}
