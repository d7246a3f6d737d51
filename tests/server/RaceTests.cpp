/*
 * Starts an in-process server for each test and hands it to the race checks as a RaceTarget, whose
 * callbacks add accounts, read mailed codes and move the server's clock between rounds.
 */
#include "Races.h"
#include "TestServer.h"

using namespace kestrune;
using namespace kestrune::test;

// The rules under concurrency, against one server in this process with the
// real password-hash cost (the time a racing request has to overlap).

namespace
{
    // The callbacks hold the server by reference, so the target must not outlive it; each test
    // passes it as a temporary while the server is still on its stack. otherPort stays 0, so
    // odd-numbered requests go to the same port too.
    RaceTarget targetOf (TestServer& s)
    {
        RaceTarget t;
        t.port = s.port();
        t.addAccount = [&s] (const std::string& email, const std::string& password) { s.addAccount (email, password); };
        t.codesFor = [&s] (const std::string& email)
        {
            std::vector<std::string> codes;

            for (auto& m : s.newMails())
                if (m.to == email)
                    codes.push_back (m.code);

            return codes;
        };
        t.nextRound = [&s] { s.advance (16 * minuteMs); };
        return t;
    }
}

TEST (ServerRaces, ASignInRacingAPasswordChangeKeepsNoOldSession)
{
    TestServer s (false, {}, HashCost::interactive());
    signInRacingAPasswordChange (targetOf (s), 30);
}

TEST (ServerRaces, TwoPasswordChangesAtOnceLetOneThrough)
{
    TestServer s (false, {}, HashCost::interactive());
    twoPasswordChangesAtOnce (targetOf (s), 10);
}

TEST (ServerRaces, FailuresAndCodesCountedOnceUnderConcurrency)
{
    TestServer s (false, {}, HashCost::interactive());
    concurrentFailuresStayWithinTheLimit (targetOf (s));
    concurrentCodeRequestsSendOneMail (targetOf (s));
}
