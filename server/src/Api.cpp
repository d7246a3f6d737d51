/*
 * Answers the /v1/ requests: the routes take text fields, bearer token, language or path parts out
 * of the request, call the store or the manuals, and turn what comes back into status, headers and
 * JSON. Routes for signed-in people are wrapped so that the token is resolved to an account before
 * their own code runs. Archives and manuals leave through one function, which sends the file
 * itself, whole or as one byte range, or names it to the web server in front. The routes hold the
 * store, the mailer and the manuals by reference, so these must outlive the route table; the
 * settings are copied.
 */
#include "Api.h"
#include "Catalog.h"
#include "CommandLine.h"
#include "Mailer.h"
#include "Manuals.h"
#include "Store.h"
#include "Text.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace kestrune
{

namespace
{
    using json = nlohmann::json;

    // The code, not the status, decides on Retry-After: a build that cannot be sent is answered
    // with 503 too, but as "not_available", and gets no hint to ask again.
    void sendError (http::Response& res, int status, const std::string& code)
    {
        res.setError (status, code);

        // The database is away for a moment (a restart, a failover): ask again soon.
        if (code == "unavailable")
            res.setHeader ("Retry-After", "5");
    }

    // Takes the outcome by value so that its text can be moved out. A filled error wins over any
    // content, and a 204 gets no body at all.
    void send (http::Response& res, Outcome outcome)
    {
        if (! outcome.error.empty())
            return sendError (res, outcome.status, outcome.error);

        res.status = outcome.status;

        // Text already serialised (the plugin list) is handed over, not copied.
        if (outcome.status != 204)
            res.setContent (outcome.text.empty() ? outcome.body.dump() : std::move (outcome.text), "application/json");
    }

    // Compares only the start of the lower-cased type, so "Application/JSON; charset=utf-8" passes
    // with its parameter.
    bool isJsonRequest (const http::Request& req)
    {
        auto type = req.header ("Content-Type");

        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which a plain char may hold for bytes above 127.
        for (auto& c : type)
            c = (char) std::tolower ((unsigned char) c);

        return type.rfind ("application/json", 0) == 0;
    }

    /** The body as a JSON object holding the named text fields, or false
        after answering 400 invalid_request. */
    bool readFields (const http::Request& req, http::Response& res,
                     std::initializer_list<std::pair<const char*, std::string*>> fields)
    {
        // With false as its last argument the parser returns a discarded value instead of
        // throwing. That value and the null used for other content types both fail the object test
        // below, so one answer serves both.
        auto body = isJsonRequest (req) ? json::parse (req.body, nullptr, false) : json();

        if (! body.is_object())
        {
            sendError (res, 400, "invalid_request");
            return false;
        }

        // Targets are filled one by one, so after a refusal the earlier ones may already be set;
        // callers use them only when the result is true. A number sent for "code" is refused just
        // like a missing field.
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

    // Returns what follows the seven characters of "Bearer ", compared without regard to case, or
    // an empty string for any other header. Judging the token itself is left to the store.
    std::string bearerToken (const http::Request& req)
    {
        auto header = req.header ("Authorization");

        if (header.size() < 7 || strncasecmp (header.c_str(), "Bearer ", 7) != 0)
            return {};

        return header.substr (7);
    }

    /** The client whose failures are counted: the peer, or for requests
        from the web server in front (through the Unix socket, or from the
        trusted address on another machine), the address it names. */
    std::string clientOf (const http::Request& req, const ApiSettings& settings)
    {
        // X-Real-IP counts only when the web server in front sent it. Taken from any other peer,
        // it would let a client name a new address for each attempt and so escape its failure
        // limit. The test for an empty setting keeps an unset proxy from matching an empty peer
        // address.
        auto fromProxy = req.throughLocalSocket || (! settings.trustedProxy.empty() && req.remoteAddr == settings.trustedProxy);

        if (fromProxy && req.hasHeader ("X-Real-IP"))
            return req.header ("X-Real-IP");

        return req.remoteAddr;
    }

    std::string language (const http::Request& req)
    {
        return languageOf (req.header ("Accept-Language"));
    }

    // At most one of the two flags is set. With neither, the part is the whole file and the answer
    // stays an ordinary one; from and length are not used when the range is unsatisfiable.
    struct Part
    {
        long long from = 0, length = 0;
        bool partial = false, unsatisfiable = false;
    };

    /** The one byte range asked for ("bytes=A-B", "bytes=A-", "bytes=-N"),
        or the whole file; several ranges are answered with the whole file. */
    Part partOf (const std::string& range, long long size)
    {
        Part whole { 0, size };

        if (range.rfind ("bytes=", 0) != 0 || range.find (',') != std::string::npos)
            return whole;

        auto spec = range.substr (6);
        auto dash = spec.find ('-');

        if (dash == std::string::npos)
            return whole;

        std::int64_t first = 0, last = 0;
        auto a = spec.substr (0, dash), b = spec.substr (dash + 1);

        if (a.empty())
        {
            if (! parseInteger (b, last) || last == 0)
                return { 0, 0, false, size > 0 || last == 0 };

            // A suffix longer than the file is cut to its size. With 1000 bytes, "bytes=-200"
            // gives 200 bytes from 800, and "bytes=-5000" gives all 1000 from 0, still as a
            // partial answer.
            auto n = std::min<long long> (last, size);
            return { size - n, n, true };
        }

        // An end before the start makes the range invalid rather than unsatisfiable, so it is
        // ignored. This comes before the size test: "bytes=2000-1000" on a 1000-byte file gets the
        // whole file, while "bytes=2000-" gets a 416.
        if (! parseInteger (a, first) || (! b.empty() && (! parseInteger (b, last) || last < first)))
            return whole;

        if (first >= size)
            return { 0, 0, false, true };

        // Both ends are inclusive, hence the size - 1 and the + 1. With 1000 bytes,
        // "bytes=990-2000" ends at 999 and has length 10.
        auto end = b.empty() ? size - 1 : std::min<long long> (last, size - 1);
        return { first, end - first + 1, true };
    }

    /** Sends a file as the body, or the part of it a Range asks for (206).
        The transport sends it with sendfile (constant memory). The descriptor
        is opened here, so a build replaced meanwhile still arrives whole. With
        a web server in front, the answer names the file for it instead
        (X-Accel-Redirect), and that server sends the bytes and the ranges; the
        session check and the headers stay here. */
    bool sendFile (const http::Request& req, http::Response& res, const ApiSettings& sending,
                   const std::string& path, const std::string& internalName, long long size,
                   const std::string& sha256, const char* type, const std::string& fileName)
    {
        // The digest is the one passed in, also when only a range is sent, so a client can check
        // it only against the complete file.
        res.setHeader ("x-sha256", sha256);
        res.setHeader ("Content-Disposition", "attachment; filename=\"" + fileName + "\"");

        if (! sending.accelPrefix.empty())
        {
            struct stat info {};

            // The file is only looked at, not opened, since the other server reads it. A size
            // other than the recorded one means that the digest would not belong to these bytes,
            // so the caller gets false and answers 503.
            if (::stat (path.c_str(), &info) != 0 || info.st_size != size)
                return false;

            res.setContent ({}, type);
            res.setHeader ("X-Accel-Redirect", sending.accelPrefix + internalName);
            return true;
        }

        auto file = std::make_shared<http::FileBody> (::open (path.c_str(), O_RDONLY | O_CLOEXEC), size);
        struct stat info {};

        // The size is checked on the open descriptor, so it is the size of the very file that will
        // be sent, even if the path is replaced in between.
        if (file->fd < 0 || ::fstat (file->fd, &info) != 0 || info.st_size != size)
            return false;

        res.setHeader ("Accept-Ranges", "bytes");
        auto part = partOf (req.header ("Range"), size);

        if (part.unsatisfiable)
        {
            res.setError (416, "range_not_satisfiable");
            res.setHeader ("Content-Range", "bytes */" + std::to_string (size));
            return true;
        }

        if (part.partial)
        {
            res.status = 206;
            res.setHeader ("Content-Range", "bytes " + std::to_string (part.from) + "-" + std::to_string (part.from + part.length - 1)
                                            + "/" + std::to_string (size));
            // Narrows what the transport sends to the part. The total in Content-Range above comes
            // from size, which stays that of the whole file.
            file->offset = part.from;
            file->size = part.length;
        }

        res.setFile (std::move (file), type);
        return true;
    }
}

void addRoutes (http::Router& routes, Store& store, Mailer& mailer, const Manuals& manuals, ApiSettings sending)
{
    // Runs the handler with the account of the bearer token, or answers 401.
    auto signedIn = [&store] (auto handler)
    {
        // The handler gets the token beside the account because signing out and changing the
        // password act on this very session.
        return [&store, handler] (const http::Request& req, http::Response& res)
        {
            auto token = bearerToken (req);
            std::optional<std::int64_t> account;

            // A failed lookup is answered as a database failure and not as 401, so a client does
            // not take its session for ended while the database is away.
            try
            {
                account = store.accountOf (token);
            }
            catch (const std::exception& e)
            {
                return send (res, databaseFailure (e));
            }

            if (! account.has_value())
                return sendError (res, 401, "unauthorized");

            handler (req, res, *account, token);
        };
    };

    routes.post ("/v1/auth/login", [&store, sending] (const http::Request& req, http::Response& res)
    {
        std::string email, password;

        // On false the 400 has already been written, so nothing may be sent after it; the other
        // routes with fields rely on the same rule.
        if (readFields (req, res, { { "email", &email }, { "password", &password } }))
            send (res, store.login (email, password, clientOf (req, sending)));
    });

    routes.post ("/v1/auth/start", [&store, &mailer] (const http::Request& req, http::Response& res)
    {
        std::string email;

        if (readFields (req, res, { { "email", &email } }))
            send (res, store.startCode (email, language (req), mailer));
    });

    routes.post ("/v1/auth/verify", [&store, sending] (const http::Request& req, http::Response& res)
    {
        std::string email, code;

        if (readFields (req, res, { { "email", &email }, { "code", &code } }))
            send (res, store.verifyCode (email, code, clientOf (req, sending)));
    });

    routes.post ("/v1/auth/password", [&store] (const http::Request& req, http::Response& res)
    {
        std::string resetToken, password;

        if (readFields (req, res, { { "reset_token", &resetToken }, { "password", &password } }))
            send (res, store.setPassword (resetToken, password));
    });

    routes.post ("/v1/auth/logout", signedIn ([&store] (const http::Request&, http::Response& res, std::int64_t, const std::string& token)
    {
        store.logout (token);
        res.status = 204;
    }));

    // The most frequent request: one statement checks the session and reads
    // the account's part; the published part is kept in memory.
    routes.get ("/v1/plugins", [&store] (const http::Request& req, http::Response& res)
    {
        if (! store.answersPluginsLater())
            return send (res, store.pluginsOf (bearerToken (req), language (req)));

        // The token and language are copied because the work may run after this handler has
        // returned. The response is only referenced and must live until resume is called.
        res.later = [&store, &res, token = bearerToken (req), lang = language (req)] (http::Later later)
        {
            store.pluginsOf (token, lang, std::move (later.post), [&res, resume = std::move (later.resume)] (Outcome outcome)
            {
                // The response must be complete before resume, which hands it back to the
                // transport; nothing may touch it afterwards.
                send (res, std::move (outcome));
                resume();
            });
        };
    });

    routes.get ("/v1/account", signedIn ([&store] (const http::Request&, http::Response& res, std::int64_t account, const std::string&)
    {
        send (res, store.account (account));
    }));

    routes.post ("/v1/account/password", signedIn ([&store] (const http::Request& req, http::Response& res, std::int64_t account, const std::string& token)
    {
        std::string current, password;

        // The token goes along so that the session making the change survives it, while the
        // account's other sessions are ended.
        if (readFields (req, res, { { "current", &current }, { "password", &password } }))
            send (res, store.changePassword (account, token, current, password));
    }));

    routes.get ("/v1/showcase", [&store] (const http::Request& req, http::Response& res)
    {
        send (res, store.showcase (language (req)));
    });

    routes.get (R"(/v1/download/([^/]+)/([^/]+))", signedIn ([&store, sending] (const http::Request& req, http::Response& res, std::int64_t account, const std::string&)
    {
        auto plugin = req.matches[1], platform = req.matches[2];
        auto build = store.download (account, plugin, platform);

        if (build.status == 404)
            return sendError (res, 404, "not_found");

        // The store's own error text comes first. Without one, a 503 becomes "not_available" and
        // any other status "server_error".
        if (build.status != 200)
            return sendError (res, build.status, ! build.error.empty() ? build.error : build.status == 503 ? "not_available" : "server_error");

        // The publisher's signature and what it names travel beside the digest.
        res.setHeader ("x-version", build.version);

        if (! build.signature.empty())
            res.setHeader ("x-signature", build.signature);

        // The "archives/" name is used only with a web server in front; otherwise the path is
        // opened. For plugin "echo", version 1.2.0 and linux the client saves
        // echo-1.2.0-linux.zip.
        if (! sendFile (req, res, sending, build.path, "archives/" + build.file, build.size, build.sha256, "application/zip",
                        plugin + "-" + build.version + "-" + platform + ".zip"))
            sendError (res, 503, "not_available");
    }));

    routes.get (R"(/v1/manual/([^/]+))", signedIn ([&manuals, sending] (const http::Request& req, http::Response& res, std::int64_t, const std::string&)
    {
        auto line = req.matches[1];

        // The name from the URL must be a known line before it goes into a file name or an
        // internal location. An unknown line is a 404, a known one without a manual a 503 below.
        if (findLine (line) == nullptr)
            return sendError (res, 404, "not_found");

        auto* manual = manuals.find (line);

        if (manual != nullptr && ! manual->signature.empty())
            res.setHeader ("x-signature", manual->signature);

        if (manual == nullptr || ! sendFile (req, res, sending, manual->path, "manuals/" + line + ".pdf", manual->size, manual->sha256,
                                             "application/pdf", line + ".pdf"))
            sendError (res, 503, "not_available");
    }));
}

} // namespace kestrune
