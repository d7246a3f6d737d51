#pragma once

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

/** The answer to a request: a status, headers and a text body or a file. */
struct Response
{
    int status = 200;
    Headers headers;
    std::string body;
    std::shared_ptr<FileBody> file;

    void setHeader (std::string name, std::string value);
    void setContent (std::string content, const char* type);
    void setFile (std::shared_ptr<FileBody> content, const char* type);

    /** An error answer: the status and { "error": code }. */
    void setError (int code, std::string_view error);
};

} // namespace kestrune::http
