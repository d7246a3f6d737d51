#pragma once

#include "AccountServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::test
{

using json = nlohmann::json;

/** A folder below the system's temporary folder, removed with its contents. */
struct TempDir
{
    TempDir();
    ~TempDir();

    std::filesystem::path path;
};

struct Mail
{
    std::string to, code, text;
};

/** An account server running in this process on an ephemeral port, with a
    clock the test moves and the cheapest password hashes. */
class TestServer
{
public:
    /** database: a postgresql:// URL shared with other servers; archives:
        a folder shared with them. Empty: the data folder's own. */
    explicit TestServer (bool demo = false, const std::filesystem::path& dataDir = {},
                         HashCost cost = HashCost::minimum(), const std::string& database = {},
                         const std::filesystem::path& archives = {});
    ~TestServer();

    void start();
    void stop();

    void advance (std::int64_t ms) { clock += ms; }
    std::int64_t now() const { return clock; }

    httplib::Result get (const std::string& path, const std::string& token = {}, const std::string& language = "en");
    httplib::Result post (const std::string& path, const json& body, const std::string& token = {}, const std::string& language = "en");
    httplib::Result postRaw (const std::string& path, const std::string& body, const std::string& type, const std::string& token = {});
    httplib::Result send (const std::string& method, const std::string& path, const httplib::Headers& headers, const std::string& body = {});

    /** An account with a password, and a signed-in session of it. */
    void addAccount (const std::string& email, const std::string& password);
    std::string signIn (const std::string& email, const std::string& password);

    /** The mails delivered since the last call, in order. */
    std::vector<Mail> newMails();
    std::string codeFor (const std::string& email);

    AccountServer& server() { return *instance; }
    Store& store() { return instance->store(); }
    const std::filesystem::path& data() const { return dataDir; }
    int port() const { return instance->port(); }

private:
    TempDir temp;
    std::filesystem::path dataDir;
    std::atomic<std::int64_t> clock { 1790000000000 };
    ServerConfig config;
    std::unique_ptr<AccountServer> instance;
    std::thread thread;
    std::unique_ptr<httplib::Client> client;
    std::set<std::string> seenMails;
};

/** A plain TCP connection to a server on 127.0.0.1, for what an HTTP
    client library would not send: raw, partial or pipelined requests. */
class RawConnection
{
public:
    explicit RawConnection (int port);

    /** To a server on a Unix socket. */
    explicit RawConnection (const std::filesystem::path& socket);
    ~RawConnection();

    RawConnection (RawConnection&&) noexcept;
    RawConnection (const RawConnection&) = delete;

    bool isOpen() const { return fd >= 0; }

    /** Sends all of the text; false once the server has closed or reset. */
    bool send (const std::string& text);

    struct Answer
    {
        int status = 0;   // 0: none arrived before the time-out or the close
        std::string head, body;
    };

    /** Reads one whole answer (head and Content-Length body). */
    Answer read (int timeoutMs = 10000);

    /** Waits until the server closes; false when it is still open after the
        time (0: only looks). */
    bool closedWithin (int timeoutMs);

private:
    bool fill (int timeoutMs);

    int fd = -1;
    std::string pending;
};

/** A stand-in for a Windows demo plugin module: the headers of an x86-64 DLL
    (PE32+), the version field after its marker, and some code-like bytes.
    The fields of the PE header can be changed to make modules that must be
    refused. */
struct FakeWindowsModule
{
    unsigned machine = 0x8664, characteristics = 0x2022, magic = 0x20b;

    std::string bytes() const;
};

/** A folder, made once per process, holding FakeWindowsModule's bytes as
    <plugin id>.dll for every catalog plugin: what the Windows build leaves for
    the server, for the servers the tests start. */
const std::filesystem::path& windowsModuleFolder();

json bodyOf (const httplib::Result& result);

/** The error code of an answer, or "" when its body has none. */
std::string errorOf (const httplib::Result& result);

} // namespace kestrune::test
