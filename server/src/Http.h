#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune::http
{

using Headers = std::vector<std::pair<std::string, std::string>>;

/** Compares header names the way HTTP does, without letter case. */
bool sameName (std::string_view a, std::string_view b);

/** One whole request, as the transport read it. */
struct Request
{
    std::string method, target, path;   // path: the target without its query
    Headers headers;
    std::string body;
    std::string remoteAddr;
    bool throughLocalSocket = false;    // the Unix socket, which only the web server in front reaches
    std::vector<std::string> matches;   // the route pattern's groups, [0] the whole path

    /** The first value of a header, or empty text when absent. */
    const std::string& header (std::string_view name) const;
    bool hasHeader (std::string_view name) const;
};

/** A file sent as the body: its descriptor (held open, so a file replaced
    meanwhile still arrives whole), and the part of it sent: from offset, size bytes. */
struct FileBody
{
    explicit FileBody (int descriptor, long long length) : fd (descriptor), size (length) {}
    ~FileBody();

    FileBody (const FileBody&) = delete;
    FileBody& operator= (const FileBody&) = delete;

    int fd;
    long long size;
    long long offset = 0;
};

/** What the transport gives a handler that answers later: `post` runs a
    task on the connection's thread; `resume` sends the response once the
    handler has filled it in (called once, from any thread). Meanwhile the
    thread serves its other connections. */
struct Later
{
    std::function<void (std::function<void()>)> post;
    std::function<void()> resume;
};

/** The answer to a request: a status, headers and a text body or a file. */
struct Response
{
    int status = 200;
    Headers headers;
    std::string body;
    std::shared_ptr<FileBody> file;

    /** Set by a handler whose answer waits for work shared with other
        requests; the transport calls it once, right after the handler. */
    std::function<void (Later)> later;

    void setHeader (std::string name, std::string value);
    void setContent (std::string content, const char* type);
    void setFile (std::shared_ptr<FileBody> content, const char* type);

    /** An error answer: the status and { "error": code }. */
    void setError (int code, std::string_view error);
};

} // namespace kestrune::http
