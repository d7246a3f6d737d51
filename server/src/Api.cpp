#include "Api.h"
#include "Catalog.h"
#include "Mailer.h"
#include "Manuals.h"
#include "Store.h"
#include "Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace kestrune
{

namespace
{
    using json = nlohmann::json;

    void sendError (httplib::Response& res, int status, const std::string& code)
    {
        res.status = status;
        res.set_content (json ({ { "error", code } }).dump(), "application/json");
    }

    void send (httplib::Response& res, const Outcome& outcome)
    {
        if (! outcome.error.empty())
            return sendError (res, outcome.status, outcome.error);

        res.status = outcome.status;

        if (outcome.status != 204)
            res.set_content (outcome.body.dump(), "application/json");
    }

    bool isJsonRequest (const httplib::Request& req)
    {
        auto type = req.get_header_value ("Content-Type");

        for (auto& c : type)
            c = (char) std::tolower ((unsigned char) c);

        return type.rfind ("application/json", 0) == 0;
    }

    /** The body as a JSON object holding the named text fields, or false
        after answering 400 invalid_request. */
    bool readFields (const httplib::Request& req, httplib::Response& res,
                     std::initializer_list<std::pair<const char*, std::string*>> fields)
    {
        auto body = isJsonRequest (req) ? json::parse (req.body, nullptr, false) : json();

        if (! body.is_object())
        {
            sendError (res, 400, "invalid_request");
            return false;
        }

        for (auto& [name, target] : fields)
        {
            auto it = body.find (name);

            if (it == body.end() || ! it->is_string())
            {
                sendError (res, 400, "invalid_request");
                return false;
            }

            *target = it->get<std::string>();
        }

        return true;
    }

    std::string bearerToken (const httplib::Request& req)
    {
        auto header = req.get_header_value ("Authorization");

        if (header.size() < 7 || strncasecmp (header.c_str(), "Bearer ", 7) != 0)
            return {};

        return header.substr (7);
    }

    std::string language (const httplib::Request& req)
    {
        return languageOf (req.get_header_value ("Accept-Language"));
    }

    /** Streams a file from an offset in 64 KiB pieces; memory stays constant
        whatever the size. The descriptor is held from the start, so a build
        replaced meanwhile still arrives whole. */
    struct FileStream
    {
        int fd = -1;
        std::vector<char> buffer = std::vector<char> (1 << 16);

        ~FileStream()
        {
            if (fd >= 0)
                ::close (fd);
        }
    };

    bool sendFile (httplib::Response& res, const std::string& path, long long size,
                   const std::string& sha256, const std::string& type, const std::string& fileName)
    {
        auto stream = std::make_shared<FileStream>();
        stream->fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};

        if (stream->fd < 0 || ::fstat (stream->fd, &info) != 0 || info.st_size != size)
            return false;

        res.set_header ("x-sha256", sha256);
        res.set_header ("Content-Disposition", "attachment; filename=\"" + fileName + "\"");
        res.set_content_provider ((size_t) size, type,
            [stream] (size_t offset, size_t length, httplib::DataSink& sink)
            {
                auto want = std::min (length, stream->buffer.size());
                auto got = ::pread (stream->fd, stream->buffer.data(), want, (off_t) offset);

                if (got <= 0)
                    return false;

                return sink.write (stream->buffer.data(), (size_t) got);
            });

        return true;
    }
}

void addRoutes (httplib::Server& http, Store& store, Mailer& mailer, const Manuals& manuals)
{
    // Runs the handler with the account of the bearer token, or answers 401.
    auto signedIn = [&store] (auto handler)
    {
        return [&store, handler] (const httplib::Request& req, httplib::Response& res)
        {
            auto token = bearerToken (req);
            auto account = store.accountOf (token);

            if (! account.has_value())
                return sendError (res, 401, "unauthorized");

            handler (req, res, *account, token);
        };
    };

    http.Post ("/v1/auth/login", [&store] (const httplib::Request& req, httplib::Response& res)
    {
        std::string email, password;

        if (readFields (req, res, { { "email", &email }, { "password", &password } }))
            send (res, store.login (email, password, req.remote_addr));
    });

    http.Post ("/v1/auth/start", [&store, &mailer] (const httplib::Request& req, httplib::Response& res)
    {
        std::string email;

        if (readFields (req, res, { { "email", &email } }))
            send (res, store.startCode (email, language (req), mailer));
    });

    http.Post ("/v1/auth/verify", [&store] (const httplib::Request& req, httplib::Response& res)
    {
        std::string email, code;

        if (readFields (req, res, { { "email", &email }, { "code", &code } }))
            send (res, store.verifyCode (email, code, req.remote_addr));
    });

    http.Post ("/v1/auth/password", [&store] (const httplib::Request& req, httplib::Response& res)
    {
        std::string resetToken, password;

        if (readFields (req, res, { { "reset_token", &resetToken }, { "password", &password } }))
            send (res, store.setPassword (resetToken, password));
    });

    http.Post ("/v1/auth/logout", signedIn ([&store] (const httplib::Request&, httplib::Response& res, std::int64_t, const std::string& token)
    {
        store.logout (token);
        res.status = 204;
    }));

    http.Get ("/v1/plugins", signedIn ([&store] (const httplib::Request& req, httplib::Response& res, std::int64_t account, const std::string&)
    {
        send (res, store.plugins (account, language (req)));
    }));

    http.Get ("/v1/account", signedIn ([&store] (const httplib::Request&, httplib::Response& res, std::int64_t account, const std::string&)
    {
        send (res, store.account (account));
    }));

    http.Post ("/v1/account/password", signedIn ([&store] (const httplib::Request& req, httplib::Response& res, std::int64_t account, const std::string& token)
    {
        std::string current, password;

        if (readFields (req, res, { { "current", &current }, { "password", &password } }))
            send (res, store.changePassword (account, token, current, password));
    }));

    http.Get ("/v1/showcase", [&store] (const httplib::Request& req, httplib::Response& res)
    {
        send (res, store.showcase (language (req)));
    });

    http.Get (R"(/v1/download/([^/]+)/([^/]+))", signedIn ([&store] (const httplib::Request& req, httplib::Response& res, std::int64_t account, const std::string&)
    {
        auto plugin = req.matches[1].str(), platform = req.matches[2].str();
        auto build = store.download (account, plugin, platform);

        if (build.status == 404)
            return sendError (res, 404, "not_found");

        if (build.status != 200)
            return sendError (res, build.status, build.status == 503 ? "not_available" : "server_error");

        if (! sendFile (res, build.path, build.size, build.sha256, "application/zip",
                        plugin + "-" + build.version + "-" + platform + ".zip"))
            sendError (res, 503, "not_available");
    }));

    http.Get (R"(/v1/manual/([^/]+))", signedIn ([&manuals] (const httplib::Request& req, httplib::Response& res, std::int64_t, const std::string&)
    {
        auto line = req.matches[1].str();

        if (findLine (line) == nullptr)
            return sendError (res, 404, "not_found");

        auto* manual = manuals.find (line);

        if (manual == nullptr || ! sendFile (res, manual->path, manual->size, manual->sha256, "application/pdf", line + ".pdf"))
            sendError (res, 503, "not_available");
    }));
}

} // namespace kestrune
