/*
 * Exercises the accounts server over HTTP: sign-in, mailed codes, reset tokens, password changes
 * and sessions. Most tests build a TestServer of their own, so failure counts and accounts don't
 * carry over from one to the next, and move its clock with advance() to stand just before, at or
 * just after a limit. The usual path is to create an account, obtain a session token by password
 * or by code and reset token, then call a signed-in path to see whether the token still holds.
 * Where a limit on failures is tested, the order of the requests matters, since each wrong attempt
 * counts towards the next answer. The test of client addresses and the admin changes at the end
 * start the server's program as a separate process instead.
 */
#include "TestProcess.h"
#include "TestServer.h"

#include <functional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kestrune;
using namespace kestrune::test;

namespace
{
    // It meets the password rules that PolicyTable checks (at least 12 characters, not a leaked
    // one), so setting it up can't fail for that reason.
    const std::string password = "a long enough passphrase";

    json credentials (const std::string& email, const std::string& pw)
    {
        return { { "email", email }, { "password", pw } };
    }

    // Tokens are 64 lower-case hex digits; upper-case digits fail the check too.
    bool isHexToken (const std::string& token)
    {
        return token.size() == 64 && token.find_first_not_of ("0123456789abcdef") == std::string::npos;
    }
}

// The address is trimmed and its case ignored, while the password must match exactly: the first
// refused pair differs from the right one in its last letter alone.
TEST (ServerLogin, SignsInWithAnyLetterCaseAndRefusesEveryWrongPair)
{
    TestServer s;
    s.addAccount ("ana@example.com", password);
    // An account without a password, as it stands before first access. An empty result from
    // createAccount means success.
    ASSERT_EQ (s.store().createAccount ("nopass@example.com", std::nullopt), "");

    auto r = s.post ("/v1/auth/login", credentials ("  Ana@Example.COM ", password));
    ASSERT_EQ (r->status, 200);
    auto token = bodyOf (r)["token"].get<std::string>();
    EXPECT_TRUE (isHexToken (token));
    EXPECT_EQ (s.get ("/v1/account", token)->status, 200);

    const json refused[] {
        credentials ("ana@example.com", "a long enough passphrasE"),
        credentials ("ana@example.com", ""),
        credentials ("bob@example.com", password),
        credentials ("nopass@example.com", ""),
        credentials ("", ""),
    };

    for (auto& body : refused)
    {
        auto answer = s.post ("/v1/auth/login", body);
        EXPECT_EQ (answer->status, 401) << body;
        EXPECT_EQ (errorOf (answer), "wrong_email_or_password") << body;
    }
}

TEST (ServerLogin, LimitsFailuresPerAddressForFifteenMinutes)
{
    TestServer s;
    s.addAccount ("ana@example.com", password);

    // Five failures use up the allowance, and the fifth itself still gets the ordinary answer; the
    // refusal starts with the sixth attempt.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (errorOf (s.post ("/v1/auth/login", credentials ("ana@example.com", "wrong password"))), "wrong_email_or_password");

    // Locked: even the right password is refused, other addresses are not.
    auto locked = s.post ("/v1/auth/login", credentials ("ana@example.com", password));
    EXPECT_EQ (locked->status, 429);
    EXPECT_EQ (errorOf (locked), "too_many_attempts");
    s.addAccount ("bob@example.com", password);
    EXPECT_EQ (s.post ("/v1/auth/login", credentials ("bob@example.com", password))->status, 200);

    // 14 minutes are still inside the lock. The next step brings the total to 15 minutes and 1 ms,
    // where the sign-in works, so the attempt refused at 14 minutes must not have prolonged the
    // lock.
    s.advance (14 * minuteMs);
    EXPECT_EQ (errorOf (s.post ("/v1/auth/login", credentials ("ana@example.com", password))), "too_many_attempts");
    s.advance (minuteMs + 1);
    EXPECT_EQ (s.post ("/v1/auth/login", credentials ("ana@example.com", password))->status, 200);

    // A sign-in clears the address's failures: four, a success, four more
    // stay below the limit, so the right password still works.
    s.advance (16 * minuteMs);

    for (int round = 0; round < 2; ++round)
    {
        // Without the clearing, the first wrong attempt of the second round would be the fifth in
        // all, and the one after it would already answer too_many_attempts.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (errorOf (s.post ("/v1/auth/login", credentials ("ana@example.com", "wrong password"))), "wrong_email_or_password");

        EXPECT_EQ (s.post ("/v1/auth/login", credentials ("ana@example.com", password))->status, 200) << "round " << round;
    }
}

TEST (ServerLogin, LimitsFailuresPerClient)
{
    TestServer s;
    s.addAccount ("ana@example.com", password);

    for (int i = 0; i < 20; ++i)
        s.post ("/v1/auth/login", credentials ("guess" + std::to_string (i) + "@example.com", "wrong password"));

    EXPECT_EQ (errorOf (s.post ("/v1/auth/login", credentials ("ana@example.com", password))), "too_many_attempts");
    s.advance (15 * minuteMs + 1);
    EXPECT_EQ (s.post ("/v1/auth/login", credentials ("ana@example.com", password))->status, 200);
}

TEST (ServerLogin, XRealIpNamesTheClientOnlyThroughTheUnixSocket)
{
    TempDir dir;
    // Builds the request by hand, so that the test decides what X-Real-IP says. Content-Length is
    // taken from the finished body, which has to be built first.
    auto wrongSignIn = [] (const std::string& email, const std::string& realIp)
    {
        auto body = json ({ { "email", email }, { "password", "wrong password" } }).dump();
        return "POST /v1/auth/login HTTP/1.1\r\nHost: accounts\r\nContent-Type: application/json\r\nX-Real-IP: " + realIp
               + "\r\nContent-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body;
    };

    // Each request uses up its own connection. The parser is told not to throw, so an answer that
    // isn't a JSON object yields an empty string and fails the comparison instead of ending the
    // test with an exception.
    auto errorOfAnswer = [] (RawConnection&& c, const std::string& request)
    {
        EXPECT_TRUE (c.send (request));
        auto body = json::parse (c.read().body, nullptr, false);
        return body.is_object() ? body.value ("error", "") : "";
    };

    // Over TCP the header is anyone's to send, also with a web server on
    // another machine trusted: every failure counts against the peer itself.
    for (std::string proxy : { "", "192.0.2.10" })
    {
        SCOPED_TRACE (proxy);
        // Port 0 lets the system pick a free port, which is then read from the first line the
        // server prints. Each round has its own data folder.
        std::vector<std::string> args { "--data", (dir.path / ("tcp" + proxy)).string(), "--port", "0", "--no-demo" };

        if (! proxy.empty())
            args.insert (args.end(), { "--trusted-proxy", proxy });

        Process server (args);
        auto port = portOf (server.firstLine());
        ASSERT_GT (port, 0) << server.errText;

        for (int i = 0; i < 20; ++i)
            EXPECT_EQ (errorOfAnswer (RawConnection (port), wrongSignIn ("guess" + std::to_string (i) + "@example.com", "198.51.100." + std::to_string (i))),
                       "wrong_email_or_password");

        EXPECT_EQ (errorOfAnswer (RawConnection (port), wrongSignIn ("next@example.com", "198.51.100.99")), "too_many_attempts");
    }

    // Through the Unix socket, which only the server's user and group reach
    // (the web server in front), the header names the client.
    auto socket = dir.path / "http.sock";

    // A socket file left by an instance that was killed is no obstacle.
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf (address.sun_path, sizeof (address.sun_path), "%s", socket.c_str());
        int stale = ::socket (AF_UNIX, SOCK_STREAM, 0);
        // Binding creates the socket file, and closing the descriptor doesn't remove it. A plain
        // bind to the same path would then fail because the address is in use, so the server has
        // to deal with the leftover file before it can listen.
        ASSERT_EQ (::bind (stale, (sockaddr*) &address, sizeof (address)), 0);
        ::close (stale);
    }

    Process server ({ "--data", (dir.path / "unix").string(), "--listen", "unix:" + socket.string(), "--no-demo" });
    ASSERT_EQ (server.firstLine(), "listening on unix:" + socket.string() + "\n") << server.errText;
    namespace fs = std::filesystem;
    // symlink_status looks at the path itself rather than at what a link there would point to.
    EXPECT_EQ (fs::symlink_status (socket).type(), fs::file_type::socket);
    // Mode 0660: access to the file is what limits who can name a client through the header, so
    // others must have no permission.
    EXPECT_EQ (fs::symlink_status (socket).permissions(),
               fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);

    // The reverse of the TCP rounds: 20 different accounts but one claimed client, so the failures
    // add up for 198.51.100.1.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (errorOfAnswer (RawConnection (socket), wrongSignIn ("guess" + std::to_string (i) + "@example.com", "198.51.100.1")),
                   "wrong_email_or_password");

    EXPECT_EQ (errorOfAnswer (RawConnection (socket), wrongSignIn ("next@example.com", "198.51.100.2")), "wrong_email_or_password");
    EXPECT_EQ (errorOfAnswer (RawConnection (socket), wrongSignIn ("next@example.com", "198.51.100.1")), "too_many_attempts");

    // An orderly stop must end with exit code 0 and take the socket file away.
    EXPECT_EQ (server.stop(), 0) << server.errText;
    EXPECT_FALSE (fs::exists (fs::symlink_status (socket))) << "the socket file stays behind";
}

TEST (ServerCodes, FirstAccessSetsThePasswordAndSignsIn)
{
    TestServer s;
    ASSERT_EQ (s.store().createAccount ("new@example.com", std::nullopt), "");

    // Asks for the code with the address in another case and with a leading space; the last
    // argument is the request's language. The mail must go to the address as the account holds it.
    auto start = s.post ("/v1/auth/start", { { "email", " New@Example.com" } }, {}, "pt");
    ASSERT_EQ (start->status, 204);
    EXPECT_EQ (start->body, "");

    auto mails = s.newMails();
    ASSERT_EQ (mails.size(), 1u);
    EXPECT_EQ (mails[0].to, "new@example.com");
    ASSERT_EQ (mails[0].code.size(), 6u);
    EXPECT_NE (mails[0].text.find ("código"), std::string::npos) << "a Portuguese request gets a Portuguese mail";

    auto verify = s.post ("/v1/auth/verify", { { "email", "new@example.com" }, { "code", mails[0].code } });
    ASSERT_EQ (verify->status, 200);
    auto reset = bodyOf (verify)["reset_token"].get<std::string>();
    EXPECT_TRUE (isHexToken (reset));
    // The answer must not repeat the code.
    EXPECT_EQ (verify->body.find (mails[0].code), std::string::npos);

    // Setting the password spends the reset token and answers with a session token, so no separate
    // sign-in is needed. The signIn below then checks that the password itself was stored.
    auto set = s.post ("/v1/auth/password", { { "reset_token", reset }, { "password", password } });
    ASSERT_EQ (set->status, 200);
    auto token = bodyOf (set)["token"].get<std::string>();
    EXPECT_EQ (s.get ("/v1/account", token)->status, 200);
    EXPECT_FALSE (s.signIn ("new@example.com", password).empty());

    auto account = bodyOf (s.get ("/v1/account", token));
    EXPECT_EQ (account["password_changed_at"], s.now());
}

// Status, body and headers are all compared, since a difference in any of them would reveal
// whether the address has an account. The mail is the one thing that may differ.
TEST (ServerCodes, StartAnswersTheSameWithOrWithoutAnAccount)
{
    TestServer s;
    s.addAccount ("ana@example.com", password);

    auto known = s.post ("/v1/auth/start", { { "email", "ana@example.com" } });
    auto unknown = s.post ("/v1/auth/start", { { "email", "nobody@example.com" } });

    EXPECT_EQ (known->status, unknown->status);
    EXPECT_EQ (known->body, unknown->body);
    EXPECT_EQ (known->headers, unknown->headers);

    auto mails = s.newMails();
    ASSERT_EQ (mails.size(), 1u);
    EXPECT_EQ (mails[0].to, "ana@example.com");
}

TEST (ServerCodes, OneCodePerMinuteValidTenMinutes)
{
    TestServer s;
    s.addAccount ("ana@example.com", password);
    auto verify = [&] (const std::string& code) { return s.post ("/v1/auth/verify", { { "email", "ana@example.com" }, { "code", code } }); };

    s.post ("/v1/auth/start", { { "email", "ana@example.com" } });
    auto first = s.codeFor ("ana@example.com");

    // 59 seconds after the first request no mail goes out; two seconds later, at 61, the next code
    // is sent.
    s.advance (59 * 1000);
    s.post ("/v1/auth/start", { { "email", "ana@example.com" } });
    EXPECT_TRUE (s.newMails().empty()) << "a second code within a minute is not sent";

    s.advance (2 * 1000);
    s.post ("/v1/auth/start", { { "email", "ana@example.com" } });
    auto second = s.codeFor ("ana@example.com");
    ASSERT_EQ (second.size(), 6u);

    // Two random codes can happen to be equal, and then the earlier one would rightly be accepted.
    if (first != second)
    {
        EXPECT_EQ (errorOf (verify (first)), "invalid_code") << "a new code replaces the earlier one";
    }

    // Exactly ten minutes after it was issued the code is already void. The third code is tried
    // one millisecond earlier in its life and still works, which pins the limit from both sides.
    s.advance (10 * minuteMs);
    EXPECT_EQ (errorOf (verify (second)), "invalid_code") << "expired after 10 minutes";

    s.post ("/v1/auth/start", { { "email", "ana@example.com" } });
    auto third = s.codeFor ("ana@example.com");
    s.advance (10 * minuteMs - 1);
    EXPECT_EQ (verify (third)->status, 200);
    EXPECT_EQ (errorOf (verify (third)), "invalid_code") << "a code is used once";
}

TEST (ServerCodes, ACodeSurvivesOnlyAFewWrongAttempts)
{
    TestServer s;
    s.addAccount ("ana@example.com", password);
    s.post ("/v1/auth/start", { { "email", "ana@example.com" } });
    auto code = s.codeFor ("ana@example.com");
    // Picks a code that is sure to differ from the mailed one, so the attempts can't succeed by
    // chance.
    auto wrong = code == "000000" ? "111111" : "000000";

    // Five wrong attempts, some of which don't even look like a code, void the mailed one. They
    // stay below the ten failures per address of the next test, so the right code afterwards
    // answers invalid_code, not too_many_attempts.
    const char* attempts[] { wrong, "12345", "", "' OR 1=1 --", wrong };

    for (auto* attempt : attempts)
        EXPECT_EQ (errorOf (s.post ("/v1/auth/verify", { { "email", "ana@example.com" }, { "code", attempt } })), "invalid_code");

    EXPECT_EQ (errorOf (s.post ("/v1/auth/verify", { { "email", "ana@example.com" }, { "code", code } })), "invalid_code");
}

TEST (ServerCodes, VerifyFailuresPerAddressAreLimited)
{
    TestServer s;
    s.addAccount ("ana@example.com", password);

    // No code has been requested yet: failures count for the address, not for a particular code. A
    // fresh, correct code therefore doesn't lift the limit; the 15 minutes have to pass, and by
    // then a new code is needed as well.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (errorOf (s.post ("/v1/auth/verify", { { "email", "ana@example.com" }, { "code", "000000" } })), "invalid_code");

    s.post ("/v1/auth/start", { { "email", "ana@example.com" } });
    auto code = s.codeFor ("ana@example.com");
    auto r = s.post ("/v1/auth/verify", { { "email", "ana@example.com" }, { "code", code } });
    EXPECT_EQ (r->status, 429);
    EXPECT_EQ (errorOf (r), "too_many_attempts");

    s.advance (15 * minuteMs + 1);
    s.post ("/v1/auth/start", { { "email", "ana@example.com" } });
    code = s.codeFor ("ana@example.com");
    EXPECT_EQ (s.post ("/v1/auth/verify", { { "email", "ana@example.com" }, { "code", code } })->status, 200);
}

TEST (ServerCodes, InvalidAddressesAreRefused)
{
    TestServer s;
    // Covers missing parts, a domain without a dot, characters not allowed in a domain, a label
    // starting with a hyphen, a line break that could add a header to the mail, and an address of
    // 262 characters.
    const std::string refused[] {
        "", "   ", "no-at-sign", "two@@example.com", "a@b", "a b@example.com", "a@exa_mple.com",
        "a@-example.com", "x@y.z'; DROP TABLE accounts;--", "line\r\nBcc: x@example.com@example.com",
        std::string (250, 'a') + "@example.com",
    };

    for (auto& email : refused)
    {
        auto r = s.post ("/v1/auth/start", { { "email", email } });
        EXPECT_EQ (r->status, 400) << email;
        EXPECT_EQ (errorOf (r), "invalid_email") << email;
    }

    // The refusal has to come before anything is sent.
    EXPECT_TRUE (s.newMails().empty());
}

TEST (ServerResetTokens, ValidFifteenMinutesAndUsedOnce)
{
    TestServer s;
    s.addAccount ("ana@example.com", password);
    auto earlier = s.signIn ("ana@example.com", password);

    // Moves the clock on by a minute first, because a second code within a minute isn't sent. An
    // unsuccessful verify gives an empty string.
    auto resetToken = [&]
    {
        s.advance (minuteMs);
        s.post ("/v1/auth/start", { { "email", "ana@example.com" } });
        auto code = s.codeFor ("ana@example.com");
        return bodyOf (s.post ("/v1/auth/verify", { { "email", "ana@example.com" }, { "code", code } })).value ("reset_token", "");
    };
    auto setPassword = [&] (const std::string& token, const std::string& pw)
    {
        return s.post ("/v1/auth/password", { { "reset_token", token }, { "password", pw } });
    };

    // At exactly 15 minutes the token has already expired.
    auto expiring = resetToken();
    s.advance (15 * minuteMs);
    EXPECT_EQ (errorOf (setPassword (expiring, "another fine passphrase")), "invalid_token");

    auto token = resetToken();
    ASSERT_FALSE (token.empty());

    // Refused passwords leave the token usable.
    EXPECT_EQ (errorOf (setPassword (token, "too short")), "weak_password");
    // 13 characters, long enough for the length rule, so the refusal comes from the list of leaked
    // passwords.
    EXPECT_EQ (errorOf (setPassword (token, "winniethepooh")), "leaked_password");

    auto set = setPassword (token, "another fine passphrase");
    ASSERT_EQ (set->status, 200);
    EXPECT_EQ (errorOf (setPassword (token, "a third passphrase")), "invalid_token");

    // The clock has moved by minutes only, far less than a session's 90 days, so the 401 is due to
    // the new password. The token returned with it belongs to the new session and works.
    EXPECT_EQ (s.get ("/v1/plugins", earlier)->status, 401) << "a new password ends the earlier sessions";
    EXPECT_EQ (s.get ("/v1/plugins", bodyOf (set)["token"])->status, 200);

    // Malformed tokens (empty, too short, 64 characters that aren't hex, far too long) answer just
    // like an expired or spent one.
    const std::string malformed[] { "", "abc", std::string (64, 'g'), std::string (5000, 'a') };

    for (auto& t : malformed)
        EXPECT_EQ (errorOf (setPassword (t, "another fine passphrase")), "invalid_token") << t.size();
}

TEST (ServerPasswords, PolicyTable)
{
    TestServer s;
    s.addAccount ("ana@example.com", password);
    auto token = s.signIn ("ana@example.com", password);

    // An empty error means that the password is accepted and the answer is 204.
    struct Case { std::string password, error; };
    const Case cases[] {
        { "short", "weak_password" },
        { "elevenchars", "weak_password" },
        { "çççççççççç1", "weak_password" },        // 11 characters in 21 bytes
        { "winniethepooh", "leaked_password" },
        { "WinnieThePooh", "leaked_password" },
        { "password123456", "leaked_password" },    // a listed password with digits appended
        { std::string (2000, 'x'), "invalid_request" },
        { "ççççççççççç1", "" },                      // 12 characters
    };

    // Holds the password in force. A refused change leaves it as it is; an accepted one replaces
    // it, so cases added after an accepted one still send the right current password.
    auto current = password;

    for (auto& c : cases)
    {
        auto r = s.post ("/v1/account/password", { { "current", current }, { "password", c.password } }, token);
        // Shows 20 bytes at most, since one case is 2000 characters long.
        EXPECT_EQ (errorOf (r), c.error) << c.password.substr (0, 20);

        if (c.error.empty())
        {
            EXPECT_EQ (r->status, 204);
            current = c.password;
        }
    }

    EXPECT_FALSE (s.signIn ("ana@example.com", "ççççççççççç1").empty());
}

TEST (ServerPasswords, ChangeChecksTheCurrentPasswordAndEndsOtherSessions)
{
    TestServer s;
    s.addAccount ("ana@example.com", password);
    auto here = s.signIn ("ana@example.com", password);
    auto elsewhere = s.signIn ("ana@example.com", password);

    auto wrong = s.post ("/v1/account/password", { { "current", "not it at all" }, { "password", "another fine passphrase" } }, here);
    EXPECT_EQ (wrong->status, 403);
    EXPECT_EQ (errorOf (wrong), "wrong_password");

    // A day later, so that the time of the change can't be confused with the time the account was
    // created.
    s.advance (dayMs);
    auto ok = s.post ("/v1/account/password", { { "current", password }, { "password", "another fine passphrase" } }, here);
    ASSERT_EQ (ok->status, 204);
    EXPECT_EQ (bodyOf (s.get ("/v1/account", here))["password_changed_at"], s.now());
    // The session that made the change stays signed in, and the other one ends.
    EXPECT_EQ (s.get ("/v1/account", elsewhere)->status, 401);
    EXPECT_EQ (errorOf (s.post ("/v1/auth/login", credentials ("ana@example.com", password))), "wrong_email_or_password");

    // The new password "x" would be refused as weak, yet the answer is wrong_password: the current
    // password is checked first. After five failures even the right one is refused.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (errorOf (s.post ("/v1/account/password", { { "current", "guess" }, { "password", "x" } }, here)), "wrong_password");

    EXPECT_EQ (errorOf (s.post ("/v1/account/password", { { "current", "another fine passphrase" }, { "password", "yet another passphrase" } }, here)),
               "too_many_attempts");
}

TEST (ServerSessions, LogoutRevokesTheTokenOnly)
{
    TestServer s;
    s.addAccount ("ana@example.com", password);
    auto a = s.signIn ("ana@example.com", password);
    auto b = s.signIn ("ana@example.com", password);
    EXPECT_NE (a, b);

    EXPECT_EQ (s.post ("/v1/auth/logout", nullptr, a)->status, 204);
    EXPECT_EQ (s.get ("/v1/plugins", a)->status, 401);
    // A revoked token can't be used to sign out again; it is refused like any unknown token.
    EXPECT_EQ (s.post ("/v1/auth/logout", nullptr, a)->status, 401);
    EXPECT_EQ (s.get ("/v1/plugins", b)->status, 200);
}

TEST (ServerSessions, EverySignedInPathRefusesABadToken)
{
    TestServer s;
    s.addAccount ("ana@example.com", password);
    auto revoked = s.signIn ("ana@example.com", password);
    s.post ("/v1/auth/logout", nullptr, revoked);

    // An empty entry sends no Authorization header. The others include a token that was valid
    // until its sign-out, the same token under the wrong scheme, and a well-formed one that was
    // never issued.
    const std::string headers[] { "", "Bearer", "Bearer ", "Bearer garbage", "Bearer " + revoked, "Basic " + revoked,
                                  "Bearer " + std::string (64, 'f'), "Bearer " + std::string (4000, 'a') };
    const std::pair<const char*, const char*> paths[] {
        { "GET", "/v1/plugins" }, { "GET", "/v1/account" }, { "POST", "/v1/account/password" }, { "POST", "/v1/auth/logout" },
        { "GET", "/v1/download/kestrune-summit/linux" }, { "GET", "/v1/manual/kestrune" },
    };

    for (auto& [method, path] : paths)
        for (auto& header : headers)
        {
            httplib::Headers h { { "Content-Type", "application/json" } };

            if (! header.empty())
                h.emplace ("Authorization", header);

            // The POST body is valid JSON, so a 401 can't be mistaken for a complaint about the
            // body.
            auto r = s.send (method, path, h, std::string (method) == "POST" ? R"({"current":"a","password":"b"})" : "");
            ASSERT_TRUE (r) << path;
            EXPECT_EQ (r->status, 401) << method << " " << path << " with " << header.substr (0, 30);
            EXPECT_EQ (errorOf (r), "unauthorized");
        }
}

TEST (ServerSessions, ASessionLastsNinetyDays)
{
    TestServer s;
    s.addAccount ("ana@example.com", password);
    auto token = s.signIn ("ana@example.com", password);

    // The request one millisecond before the end succeeds but doesn't extend the session: the time
    // runs from the sign-in, not from the last use.
    s.advance (90 * dayMs - 1);
    EXPECT_EQ (s.get ("/v1/plugins", token)->status, 200);
    s.advance (1);
    EXPECT_EQ (s.get ("/v1/plugins", token)->status, 401);
    EXPECT_EQ (s.get ("/v1/plugins", s.signIn ("ana@example.com", password))->status, 200);
}

TEST (ServerSessions, AnEndedSessionOrAChangedAccountIsWhatEveryConnectionListsNext)
{
    // Lists answered on several kept-alive connections (spread over the I/O
    // threads, each of which may keep what it read) before the change, then
    // the next list on each of them after it. The changes of the account come
    // from the admin commands in another process, as they do in use.
    const std::string email = "ana@example.com";
    using Change = std::function<void (TestServer&, const std::string& token)>;
    auto admin = [email] (std::vector<std::string> args) -> Change
    {
        return [email, args] (TestServer& s, const std::string&)
        {
            std::vector<std::string> argv { "admin", "--data", s.data().string(), args[0], email };
            argv.insert (argv.end(), args.begin() + 1, args.end());
            Process p (argv);
            ASSERT_EQ (p.wait(), 0) << p.errText;
        };
    };

    // status and listed are what every connection must answer after the change; with a 401 the
    // list is empty.
    struct Case { const char* change; Change make; int status; std::vector<std::string> listed; };
    const Case cases[] {
        { "sign-out", [] (TestServer& s, const std::string& token) { ASSERT_EQ (s.post ("/v1/auth/logout", nullptr, token)->status, 204); }, 401, {} },
        { "password changed by another session", [email] (TestServer& s, const std::string&)
            {
                auto other = s.signIn (email, password);
                ASSERT_EQ (s.post ("/v1/account/password", { { "current", password }, { "password", "another fine passphrase" } }, other)->status, 204);
            }, 401, {} },
        { "new password through a code", [email] (TestServer& s, const std::string&)
            {
                ASSERT_EQ (s.post ("/v1/auth/start", { { "email", email } })->status, 204);
                auto verified = s.post ("/v1/auth/verify", { { "email", email }, { "code", s.codeFor (email) } });
                ASSERT_EQ (verified->status, 200);
                ASSERT_EQ (s.post ("/v1/auth/password", { { "reset_token", bodyOf (verified)["reset_token"] }, { "password", "another fine passphrase" } })->status, 200);
            }, 401, {} },
        { "ninety days passed", [] (TestServer& s, const std::string&) { s.advance (90 * dayMs); }, 401, {} },
        { "subscription (admin)", admin ({ "subscription", "active", "--next-charge", "4102444800000" }), 200,
            { "kestrune-summit", "kestrune-tilt", "kestrune-lane", "kestrune-press", "bolvar-chant", "bolvar-clamp", "bolvar-hall", "bolvar-echo", "quillon-stack:courtesy" } },
        { "purchase (admin)", admin ({ "purchase", "bolvar-hall" }), 200, { "bolvar-hall:owned", "quillon-stack:courtesy" } },
    };

    for (auto& c : cases)
    {
        TestServer s;
        s.addAccount (email, password);
        // Gives the account one plugin, so the list before the change is known and isn't empty.
        // The courtesy licence must also remain beside a subscription or purchase.
        ASSERT_EQ (s.store().addLicence (email, "quillon-stack", "courtesy", s.now()), "");
        auto token = s.signIn (email, password);

        std::vector<std::unique_ptr<httplib::Client>> connections;
        // Reduces an answer to its status and plugins: a plugin of the subscription is its bare
        // id, any other gets its state, as in "bolvar-hall:owned". The order counts too. Without
        // an answer the status is 0, which matches no case.
        auto listed = [&] (httplib::Client& client)
        {
            auto r = client.Get ("/v1/plugins", { { "Authorization", "Bearer " + token } });
            std::vector<std::string> out;

            if (! r || r->status != 200)
                return std::make_pair (r ? r->status : 0, out);

            auto body = bodyOf (r);

            for (auto& p : body["plugins"])
                out.push_back (p["state"] == "subscription" ? p["id"].get<std::string>() : p["id"].get<std::string>() + ":" + p["state"].get<std::string>());

            return std::make_pair (200, out);
        };

        for (int i = 0; i < 8; ++i)
        {
            connections.push_back (std::make_unique<httplib::Client> ("127.0.0.1", s.port()));
            connections.back()->set_keep_alive (true);

            // Three lists on each of eight connections, 24 in all, give the server's threads the
            // chance to keep the old answer before the change is made.
            for (int n = 0; n < 3; ++n)
                ASSERT_EQ (listed (*connections.back()), std::make_pair (200, std::vector<std::string> { "quillon-stack:courtesy" })) << c.change;
        }

        // A failed ASSERT inside a change leaves the change but not this test, so the checks below
        // still run and may report further failures.
        c.make (s, token);

        // Uses the same connections again, since new ones might not reach the threads that
        // answered before. Every one must show the change in its very next list.
        for (auto& connection : connections)
            EXPECT_EQ (listed (*connection), std::make_pair (c.status, c.listed)) << c.change;
    }
}

