#pragma once

#include <juce_core/juce_core.h>

/** The tests' side of the publisher's signatures: the build tree's two test
    keys, which the program under test has built in, and keys of their own. */
struct TestKey
{
    juce::String seedHex;     // 64 hex digits
    juce::String publicHex;   // 64 hex digits

    static TestKey first();     // publisher-keys/test-a.key
    static TestKey second();    // publisher-keys/test-b.key
    static TestKey unknown();   // a fresh pair, which no build trusts

    /** 128 hex digits over the statement. */
    juce::String sign (const juce::String& statement) const;
};

/** The version in the first moduleinfo.json of a plugin archive, or empty. */
juce::String archiveVersion (const juce::File& archive);

/** The signature of an archive as the publisher makes it: over the plugin,
    the version (the archive's own when empty), the platform and its digest. */
juce::String signArchive (const juce::File& archive, const juce::String& pluginId,
                          const juce::String& platform = "linux", const juce::String& version = {},
                          const TestKey& key = TestKey::first());
