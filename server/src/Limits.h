#pragma once

#include "Clock.h"

namespace kestrune
{

/** The account service's rules on attempts and lifetimes. The defaults are
    the documented ones; tests build servers with the same values and move
    an injected clock instead of waiting. */
struct Limits
{
    // Sign-in: refused with too_many_attempts while this many failures of the
    // address (or of the client) fall within the window.
    int loginFailuresPerAddress = 5;
    int loginFailuresPerClient = 20;
    std::int64_t failureWindowMs = 15 * minuteMs;

    // Codes: at most one mail per address and interval; each code is valid
    // for a lifetime and a number of attempts.
    std::int64_t codeIntervalMs = minuteMs;
    std::int64_t codeLifetimeMs = 10 * minuteMs;
    int codeAttempts = 5;
    int verifyFailuresPerAddress = 10;
    int verifyFailuresPerClient = 30;

    // Reset tokens: valid this long, used once.
    std::int64_t resetTokenLifetimeMs = 15 * minuteMs;

    // Wrong current passwords on the password change, per account.
    int passwordChangeFailures = 5;

    // A session token is refused this long after the sign-in that made it.
    std::int64_t sessionLifetimeMs = 90 * dayMs;
};

} // namespace kestrune
