/*
 * Runs the account server inside the test process and gives tests two ways to reach it: an HTTP
 * client for ordinary requests, and plain sockets where the exact bytes or the closing of a
 * connection matter. Constructing a TestServer fills its configuration and starts it on a thread
 * of its own; the configuration and data folder outlive stop(), so a later start() continues on
 * the same data. Mails are not intercepted but read back from the outbox folder. Temporary folders
 * and made-up plugin modules supply the files the server needs.
 */
#include "TestServer.h"
#include "Catalog.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestrune::test
{

TempDir::TempDir()
{
    // mkdtemp writes the chosen name over the X's, so it needs a mutable string. It makes the
    // folder with mode 0700; TestPostgres widens that so another user can enter.
    auto pattern = (std::filesystem::temp_directory_path() / "kestrune-server-XXXXXX").string();
    path = ::mkdtemp (pattern.data());
}

TempDir::~TempDir()
{
    // With an error_code a failed removal cannot throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all (path, ec);
}

std::string FakeWindowsModule::bytes() const
{
    // Little-endian, as PE fields are: 0x8664 is stored as the bytes 64 86.
    auto put16 = [] (std::string& s, std::size_t at, unsigned v) { s[at] = (char) (v & 0xff); s[at + 1] = (char) ((v >> 8) & 0xff); };
    std::string module (0x200, '\0');
    module[0] = 'M';
    module[1] = 'Z';
    constexpr std::size_t pe = 0x80;
    put16 (module, 0x3c, pe);
    // The explicit length 4 keeps the two zero bytes, and replacing four bytes by four leaves the
    // later offsets as they are.
    module.replace (pe, 4, std::string ("PE\0\0", 4));
    put16 (module, pe + 4, machine);
    put16 (module, pe + 20, 0xf0);   // the size of a PE32+ optional header
    put16 (module, pe + 22, characteristics);
    put16 (module, pe + 24, magic);
    module += std::string ("KESTRUNE-PUBLISHED-VERSION:") + "0" + std::string (32, '\0');

    // The same bytes on each call. As 7 is odd, every run of 256 holds each byte value once.
    for (int i = 0; i < 4096; ++i)
        module += (char) (i * 7 + 3);

    return module;
}

const std::filesystem::path& windowsModuleFolder()
{
    // The folder is declared before the flag because the lambda writes into it. Both are
    // initialised once, even with several threads calling, and the folder is removed at process
    // exit.
    static const TempDir folder;
    static const bool written = []
    {
        for (auto& p : pluginCatalog())
        {
            std::ofstream out (folder.path / (p.id + ".dll"), std::ios::binary);
            out << FakeWindowsModule().bytes();
        }

        return true;
    }();

    (void) written;
    return folder.path;
}

// The default folder lies in temp and goes with this object; a folder passed in stays, so a second
// server can be started on it.
TestServer::TestServer (bool demo, const std::filesystem::path& dir, HashCost cost,
                        const std::string& database, const std::filesystem::path& archives)
    : dataDir (dir.empty() ? temp.path / "data" : dir)
{
    config.store.dataDir = dataDir.string();
    config.store.pluginFolder = KESTRUNE_TEST_PLUGINS;
    config.store.windowsPluginFolder = windowsModuleFolder().string();
    // Reads the atomic on each call, so advance() takes effect at once in a running server.
    config.store.clock = [this] { return clock.load(); };
    config.store.hashCost = cost;
    config.store.database = database;
    config.store.archivesDir = archives.string();
    config.mail.outboxDir = (dataDir / "outbox").string();
    config.manualsDir = KESTRUNE_TEST_MANUALS;
    // The system picks a free port at each start, so ask port() again after a restart.
    config.port = 0;
    config.demo = demo;
    config.threads = 4;
    start();
}

TestServer::~TestServer()
{
    stop();
}

void TestServer::start()
{
    instance = std::make_unique<AccountServer> (config);
    auto error = instance->start();
    ASSERT_EQ (error, "");
    thread = std::thread ([this] { instance->run(); });
    client = std::make_unique<httplib::Client> ("127.0.0.1", instance->port());
    client->set_read_timeout (60);

    // The thread may not be serving yet: up to 500 tries with 10 ms between them, about 5 s of
    // pauses.
    for (int i = 0; i < 500; ++i)
    {
        if (auto r = client->Get ("/v1/showcase"); r && r->status == 200)
            return;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    FAIL() << "the server did not answer";
}

void TestServer::stop()
{
    // Lets the destructor run after an explicit stop().
    if (instance == nullptr)
        return;

    client.reset();
    instance->stop();
    // The thread works on the instance, so it must have ended before the instance is destroyed.
    thread.join();
    instance.reset();
}

httplib::Result TestServer::get (const std::string& path, const std::string& token, const std::string& language)
{
    httplib::Headers headers { { "Accept-Language", language }, { "Content-Type", "application/json" } };

    if (! token.empty())
        headers.emplace ("Authorization", "Bearer " + token);

    return client->Get (path.c_str(), headers);
}

httplib::Result TestServer::post (const std::string& path, const json& body, const std::string& token, const std::string& language)
{
    httplib::Headers headers { { "Accept-Language", language } };

    if (! token.empty())
        headers.emplace ("Authorization", "Bearer " + token);

    // A null body is sent as empty; dump() would send the text "null".
    return client->Post (path.c_str(), headers, body.is_null() ? std::string() : body.dump(), "application/json");
}

httplib::Result TestServer::postRaw (const std::string& path, const std::string& body, const std::string& type, const std::string& token)
{
    httplib::Headers headers;

    if (! token.empty())
        headers.emplace ("Authorization", "Bearer " + token);

    return client->Post (path.c_str(), headers, body, type.c_str());
}

httplib::Result TestServer::send (const std::string& method, const std::string& path, const httplib::Headers& headers, const std::string& body)
{
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = headers;
    req.body = body;
    return client->send (req);
}

void TestServer::addAccount (const std::string& email, const std::string& password)
{
    ASSERT_EQ (store().createAccount (email, password), "");
}

std::string TestServer::signIn (const std::string& email, const std::string& password)
{
    auto r = post ("/v1/auth/login", { { "email", email }, { "password", password } });
    EXPECT_TRUE (r && r->status == 200) << (r ? r->body : "no answer");
    return bodyOf (r).value ("token", "");
}

std::vector<Mail> TestServer::newMails()
{
    // Mails still queued must be on disk before the folder is listed.
    instance->mailer().waitIdle();
    std::vector<std::filesystem::path> files;
    // With the error code, an outbox that does not exist yet counts as empty instead of throwing.
    std::error_code ec;

    for (auto& entry : std::filesystem::directory_iterator (dataDir / "outbox", ec))
        if (seenMails.insert (entry.path().filename().string()).second)
            files.push_back (entry.path());

    // Directory order is unspecified, so the write times give the order of delivery.
    std::sort (files.begin(), files.end(), [] (auto& a, auto& b)
    {
        return std::filesystem::last_write_time (a) < std::filesystem::last_write_time (b);
    });

    std::vector<Mail> mails;
    static const std::regex to ("^To: <([^>]*)>", std::regex::multiline);
    // Exactly six digits between a space and a full stop: " 123456." gives 123456, while a
    // seven-digit number does not match.
    static const std::regex code (" ([0-9]{6})\\.");

    for (auto& f : files)
    {
        std::ifstream in (f);
        std::stringstream text;
        text << in.rdbuf();
        Mail m;
        m.text = text.str();
        std::smatch match;

        if (std::regex_search (m.text, match, to))
            m.to = match[1];

        if (std::regex_search (m.text, match, code))
            m.code = match[1];

        mails.push_back (m);
    }

    return mails;
}

// The last new mail to the address decides. This uses up the new mails to other addresses too, so
// a test needing several codes from one batch should call newMails() once.
std::string TestServer::codeFor (const std::string& email)
{
    std::string code;

    for (auto& m : newMails())
        if (m.to == email)
            code = m.code;

    return code;
}

RawConnection::RawConnection (int port)
{
    fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    if (fd >= 0 && ::connect (fd, (sockaddr*) &address, sizeof (address)) != 0)
    {
        ::close (fd);
        fd = -1;
    }
}

RawConnection::RawConnection (const std::filesystem::path& socket)
{
    fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf (address.sun_path, sizeof (address.sun_path), "%s", socket.c_str());

    if (fd >= 0 && ::connect (fd, (sockaddr*) &address, sizeof (address)) != 0)
    {
        ::close (fd);
        fd = -1;
    }
}

// The moved-from object is left with -1, so the descriptor is closed once, also when a vector of
// connections grows.
RawConnection::RawConnection (RawConnection&& other) noexcept
    : fd (std::exchange (other.fd, -1)), pending (std::move (other.pending))
{
}

RawConnection::~RawConnection()
{
    if (fd >= 0)
        ::close (fd);
}

bool RawConnection::send (const std::string& text)
{
    for (std::size_t sent = 0; sent < text.size();)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test process.
        auto n = ::send (fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);

        if (n <= 0)
            return false;

        sent += (std::size_t) n;
    }

    return true;
}

bool RawConnection::fill (int timeoutMs)
{
    pollfd p { fd, POLLIN, 0 };

    if (::poll (&p, 1, timeoutMs) <= 0)
        return false;

    char piece[16384];
    auto n = ::recv (fd, piece, sizeof (piece), 0);

    if (n <= 0)
        return false;

    pending.append (piece, (std::size_t) n);
    return true;
}

RawConnection::Answer RawConnection::read (int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    // One deadline covers the whole answer. Never below 0, since a negative time-out makes poll
    // wait forever.
    auto left = [&] { return (int) std::max<long long> (0, std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count()); };
    Answer answer;

    while (pending.find ("\r\n\r\n") == std::string::npos)
        if (! fill (left()))
            return answer;

    auto end = pending.find ("\r\n\r\n") + 4;
    auto head = pending.substr (0, end);
    std::size_t length = 0;
    // The leading line break keeps names that merely end in "content-length" from matching.
    // Without the header the body is taken as empty.
    static const std::regex contentLength ("\r\ncontent-length: *([0-9]+)", std::regex::icase);

    if (std::smatch m; std::regex_search (head, m, contentLength))
        length = std::stoul (m[1]);

    // On a time-out the answer keeps status 0, but the bytes stay in pending for a later read().
    while (pending.size() < end + length)
        if (! fill (left()))
            return answer;

    answer.head = head;
    answer.body = pending.substr (end, length);
    // "HTTP/1.1 " is 9 characters long, so the status code starts at index 9.
    answer.status = std::atoi (head.c_str() + 9);
    // Removes this answer only; the start of the next pipelined one may already be behind it.
    pending.erase (0, end + length);
    return answer;
}

bool RawConnection::closedWithin (int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    // The first round always runs, so a time of 0 still looks once.
    for (bool first = true; first || std::chrono::steady_clock::now() < deadline; first = false)
    {
        pollfd p { fd, POLLIN, 0 };
        auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();

        if (::poll (&p, 1, (int) std::clamp<long long> (left, 0, 100)) > 0)
        {
            char piece[4096];

            // 0 is an orderly close and a negative result an error such as a reset; both count as
            // closed. Bytes that do arrive are dropped, so call read() first.
            if (::recv (fd, piece, sizeof (piece), 0) <= 0)
                return true;
        }
    }

    return false;
}

json bodyOf (const httplib::Result& result)
{
    if (! result)
        return nullptr;

    // Without exceptions, invalid JSON becomes a discarded value that is not an object, for which
    // errorOf() returns "".
    return json::parse (result->body, nullptr, false);
}

std::string errorOf (const httplib::Result& result)
{
    auto body = bodyOf (result);
    return body.is_object() && body.contains ("error") && body["error"].is_string() ? body["error"].get<std::string>() : "";
}

} // namespace kestrune::test
