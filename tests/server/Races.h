#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kestrune::test
{

/** Where the race checks run: one server, or several instances behind a
    load balancer. Each check sends from several threads at once, each on its
    own connection, and reports every broken rule through gtest. */
struct RaceTarget
{
    std::string host = "127.0.0.1";
    int port = 0;
    int otherPort = 0;   // a second instance: racing requests alternate between the two
    std::string caCert;  // set: https, verified against this certificate
    std::function<void (const std::string& email, const std::string& password)> addAccount;

    /** The codes mailed to an address so far (waits for mails on their way). */
    std::function<std::vector<std::string> (const std::string& email)> codesFor;

    /** Called before each round; an in-process server moves its clock past
        the failure window here, so that the rounds do not add up. */
    std::function<void()> nextRound = [] {};

    /** A prefix that keeps the addresses of one run apart from another's. */
    std::string tag = "race";
};

/** A sign-in with the old password racing a password change: no session
    of the old password outlives the change. */
void signInRacingAPasswordChange (const RaceTarget& target, int rounds);

/** Two changes from the same current password at once: one succeeds, and
    its new password is the one that signs in. */
void twoPasswordChangesAtOnce (const RaceTarget& target, int rounds);

/** Wrong passwords sent all at once: no more are checked than the limit. */
void concurrentFailuresStayWithinTheLimit (const RaceTarget& target);

/** Many code requests for one address at once: one mail, one code. */
void concurrentCodeRequestsSendOneMail (const RaceTarget& target);

} // namespace kestrune::test
