/*
 * Checks which pairs of statement and signature the publisher check accepts. Test keys sign
 * statements built from known values, and a table pairs each signature with either the same
 * statement or one that differs in a single respect. The exact text of one statement is compared
 * as well, since a signature holds for those bytes alone.
 */
#include "Signatures.h"
#include "services/PublisherSignature.h"

#include <gtest/gtest.h>

// The signature check itself, for both editions: an archive's signature covers
// its plugin, version, platform and digest, and is checked with the keys built
// into the program (here the build tree's two test keys).

namespace
{
    // 32 times two digits makes 64, the length of a SHA-256 digest in hex.
    const juce::String summitDigest = juce::String::repeatedString ("0f", 32);
}

TEST (PublisherSignature, OnlyTheStatementATrustedKeySignedPasses)
{
    // Six lines, each closed by a line break: two fixed ones, then plugin, version, platform and
    // digest.
    auto statement = archiveStatement ("kestrune-summit", "1.4.2", "linux", summitDigest);
    auto first = TestKey::first(), second = TestKey::second(), unknown = TestKey::unknown();

    // The order is compared too: first key, then second. The unknown key must not be among them.
    EXPECT_EQ (builtInPublisherKeys(), juce::StringArray (first.publicHex, second.publicHex));

    struct Case { const char* what; juce::String statement; juce::String signature; bool passes; };
    // Most refused rows carry a genuine signature by the first key, so the changed statement alone
    // makes them fail. The manual row reuses the archive's values, which shows that the kind of
    // statement is signed too. In the last row the line break would let one version fill two lines
    // and pass for version and platform.
    const std::vector<Case> cases {
        { "the first key",                 statement, first.sign (statement), true },
        { "the second key (rotation)",     statement, second.sign (statement), true },
        { "in capitals",                   statement, first.sign (statement).toUpperCase(), true },
        { "an unknown key",                statement, unknown.sign (statement), false },
        { "no signature",                  statement, {}, false },
        { "not hex",                       statement, juce::String::repeatedString ("zz", 64), false },
        { "one digit short",               statement, first.sign (statement).dropLastCharacters (1), false },
        { "another plugin",                archiveStatement ("kestrune-tilt", "1.4.2", "linux", summitDigest), first.sign (statement), false },
        { "a newer version",               archiveStatement ("kestrune-summit", "1.4.3", "linux", summitDigest), first.sign (statement), false },
        { "another platform",              archiveStatement ("kestrune-summit", "1.4.2", "windows", summitDigest), first.sign (statement), false },
        { "another digest",                archiveStatement ("kestrune-summit", "1.4.2", "linux", summitDigest.replace ("0f", "f0")), first.sign (statement), false },
        { "a manual",                      manualStatement ("kestrune", summitDigest), first.sign (manualStatement ("kestrune", summitDigest)), true },
        { "an archive's for a manual",     manualStatement ("kestrune", summitDigest), first.sign (archiveStatement ("kestrune", summitDigest, "linux", summitDigest)), false },
        { "no statement for a line break", archiveStatement ("kestrune-summit", "1.4.2\nlinux", "linux", summitDigest), first.sign ({}), false },
    };

    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the row's name
    // tells which one failed.
    for (auto& c : cases)
        EXPECT_EQ (isSignedByPublisher (c.statement, c.signature), c.passes) << c.what;

    // The statement's form is fixed: the account server makes the same bytes.
    EXPECT_EQ (statement, "Kestrune Access publisher signature 1\nplugin archive\nkestrune-summit\n1.4.2\nlinux\n" + summitDigest + "\n");
}
