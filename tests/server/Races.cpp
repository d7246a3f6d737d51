/*
 * Sends overlapping requests to a running server over HTTP and checks what is left afterwards:
 * which sessions work, which passwords sign in, how many attempts were checked and how many mails
 * went out. Each check calls nextRound, adds an account of its own, lets together release the
 * jobs, and then judges the collected statuses. Jobs write to separate variables or to atomics,
 * and these are read after together has joined the threads. The target needs addAccount set, since
 * calling an empty std::function throws.
 */
#include "Races.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>

namespace kestrune::test
{

namespace
{
    using json = nlohmann::json;

    struct Answer
    {
        int status = 0;
        json body;
    };

    // An odd which goes to otherPort if one is set, and anything else to port: which 3 reaches
    // otherPort 8081, but falls back to port when otherPort is 0.
    Answer call (const RaceTarget& t, const std::string& method, const std::string& path,
                 const json& body = nullptr, const std::string& token = {}, int which = 0)
    {
        auto port = which % 2 == 1 && t.otherPort != 0 ? t.otherPort : t.port;
        httplib::Client client ((t.caCert.empty() ? "http://" : "https://") + t.host + ":" + std::to_string (port));

        if (! t.caCert.empty())
        {
            client.set_ca_cert_path (t.caCert.c_str());
            client.enable_server_certificate_verification (true);
        }

        client.set_read_timeout (60);
        httplib::Headers headers;

        if (! token.empty())
            headers.emplace ("Authorization", "Bearer " + token);

        auto r = method == "GET" ? client.Get (path.c_str(), headers)
                                 : client.Post (path.c_str(), headers, body.is_null() ? "" : body.dump(), "application/json");

        // A request that got no response comes back as status 0, which equals no HTTP status, so
        // the callers' comparisons treat it as a failure.
        if (! r)
            return {};

        // Exceptions are off in the parser, so an empty or non-JSON body, as with a 204, gives a
        // discarded value instead of throwing inside a racing thread.
        return { r->status, json::parse (r->body, nullptr, false) };
    }

    std::string signIn (const RaceTarget& t, const std::string& email, const std::string& password, int which = 0)
    {
        auto a = call (t, "POST", "/v1/auth/login", { { "email", email }, { "password", password } }, {}, which);
        return a.status == 200 ? a.body.value ("token", "") : "";
    }

    /** Runs the jobs on threads that start together. */
    void together (std::vector<std::function<void()>> jobs)
    {
        std::atomic<int> ready { 0 };
        std::vector<std::thread> threads;

        // The lambda refers to jobs and ready in this frame, which stay valid because the joins
        // below come before the return. An exception leaving a job would end the process.
        for (auto& job : jobs)
            threads.emplace_back ([&, job]
            {
                ++ready;

                // Each thread spins until the last one has counted itself in, so the time spent
                // creating threads does not spread the requests out.
                while (ready.load() < (int) jobs.size())
                    std::this_thread::yield();

                job();
            });

        for (auto& t : threads)
            t.join();
    }

    std::string passwordOf (int round, const char* which)
    {
        return std::string ("Lantern-") + which + "-harbour-" + std::to_string (round);
    }

    std::string addressOf (const RaceTarget& t, const char* what, int round)
    {
        return t.tag + "-" + what + "-" + std::to_string (round) + "@example.com";
    }
}

void signInRacingAPasswordChange (const RaceTarget& t, int rounds)
{
    int kept = 0, overlapping = 0;

    for (int round = 0; round < rounds; ++round)
    {
        t.nextRound();
        auto email = addressOf (t, "signin", round);
        auto old = passwordOf (round, "old"), fresh = passwordOf (round, "new");
        t.addAccount (email, old);
        auto changer = signIn (t, email, old);
        ASSERT_FALSE (changer.empty());

        std::string racer;
        int changed = 0;

        // The sign-in leaves at the same time as the change or somewhat
        // after it, so that its password check overlaps the change's end.
        auto delay = std::chrono::milliseconds ((round % 8) * 20);

        together ({
            [&] { std::this_thread::sleep_for (delay); racer = signIn (t, email, old, 1); },
            [&] { changed = call (t, "POST", "/v1/account/password", { { "current", old }, { "password", fresh } }, changer).status; },
        });

        ASSERT_EQ (changed, 204) << "round " << round;

        // An empty token means the old password was refused, so this round has no session to test.
        if (racer.empty())
            continue;

        ++overlapping;

        // Passing round as which makes the probe alternate between two instances, so a session
        // ended on one must be refused by the other as well.
        if (call (t, "GET", "/v1/account", nullptr, racer, round).status != 401)
            ++kept;
    }

    EXPECT_EQ (kept, 0) << "sessions of the old password still worked after the change, of " << overlapping << " signed in";
}

void twoPasswordChangesAtOnce (const RaceTarget& t, int rounds)
{
    for (int round = 0; round < rounds; ++round)
    {
        t.nextRound();
        auto email = addressOf (t, "change", round);
        auto current = passwordOf (round, "current");
        std::string wanted[2] { passwordOf (round, "first"), passwordOf (round, "second") };
        t.addAccount (email, current);
        std::string sessions[2] { signIn (t, email, current), signIn (t, email, current) };
        int status[2] {};

        together ({
            [&] { status[0] = call (t, "POST", "/v1/account/password", { { "current", current }, { "password", wanted[0] } }, sessions[0]).status; },
            [&] { status[1] = call (t, "POST", "/v1/account/password", { { "current", current }, { "password", wanted[1] } }, sessions[1], 1).status; },
        });

        // The comparisons add up as 0 or 1 each: 204 with any other status gives 1, while two
        // successes give 2 and two refusals give 0. The winner below is meaningful only once this
        // holds.
        ASSERT_EQ ((status[0] == 204) + (status[1] == 204), 1) << "round " << round << ": " << status[0] << ", " << status[1];
        auto winner = status[0] == 204 ? 0 : 1;
        EXPECT_FALSE (signIn (t, email, wanted[winner]).empty()) << "round " << round;
        EXPECT_TRUE (signIn (t, email, wanted[1 - winner]).empty()) << "round " << round;
        EXPECT_TRUE (signIn (t, email, current).empty()) << "round " << round;
    }
}

void concurrentFailuresStayWithinTheLimit (const RaceTarget& t)
{
    t.nextRound();
    auto email = addressOf (t, "limit", 0);
    t.addAccount (email, passwordOf (0, "right"));
    std::atomic<int> checked { 0 }, refused { 0 };
    std::vector<std::function<void()>> jobs;

    for (int i = 0; i < 16; ++i)
        jobs.push_back ([&, i]
        {
            // Sixteen different wrong passwords go out, alternating between instances by i. A 401
            // counts as a checked password; any other status, including 0 for no response, counts
            // as refused, so 5 and 11 must add up to 16.
            auto a = call (t, "POST", "/v1/auth/login", { { "email", email }, { "password", passwordOf (i, "wrong") } }, {}, i);
            (a.status == 401 ? checked : refused)++;
        });

    together (jobs);
    EXPECT_EQ (checked.load(), 5) << "wrong passwords checked at once past the limit of 5";
    EXPECT_EQ (refused.load(), 11);
}

void concurrentCodeRequestsSendOneMail (const RaceTarget& t)
{
    t.nextRound();
    auto email = addressOf (t, "codes", 0);
    t.addAccount (email, passwordOf (0, "codes"));
    std::vector<std::function<void()>> jobs;
    std::atomic<int> answered { 0 };

    for (int i = 0; i < 12; ++i)
        jobs.push_back ([&, i] { answered += call (t, "POST", "/v1/auth/start", { { "email", email } }, {}, i).status == 204; });

    together (jobs);
    // All twelve requests expect 204 although one mail goes out, so the reply does not show which
    // request caused it.
    EXPECT_EQ (answered.load(), 12);
    auto codes = t.codesFor (email);
    // Fatal on a mismatch, because codes[0] is read next; the verify call then shows that the
    // mailed code is the one the server kept.
    ASSERT_EQ (codes.size(), 1u) << "one mail a minute";

    auto a = call (t, "POST", "/v1/auth/verify", { { "email", email }, { "code", codes[0] } });
    EXPECT_EQ (a.status, 200);
}

} // namespace kestrune::test
