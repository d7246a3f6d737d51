#pragma once

#include <juce_core/juce_core.h>

/** The publisher's signatures on what the program downloads and runs or opens:
    every plugin archive and manual carries an Ed25519 signature over a short
    statement of what it is. The statements begin with their own purpose, so a
    signature made for one kind of file, plugin, version or platform proves
    nothing about another; the account server that hands the files out holds no
    key and cannot make one. */

/** The statement a plugin archive's signature covers, or empty text when a field
    is empty or holds a line break (no statement can be made for it). */
juce::String archiveStatement (const juce::String& pluginId, const juce::String& version,
                               const juce::String& platform, const juce::String& sha256);

/** The statement a product line's manual's signature covers. */
juce::String manualStatement (const juce::String& lineId, const juce::String& sha256);

/** The public keys built into this program (KESTRUNE_PUBLISHER_KEYS), each 64
    lower-case hex digits: one, or two while a key is replaced. */
const juce::StringArray& builtInPublisherKeys();

/** True when the signature (128 hex digits) over the statement was made by one
    of the keys. An empty statement, a malformed signature or key: false. */
bool isSignedByPublisher (const juce::String& statement, const juce::String& signature,
                          const juce::StringArray& keys = builtInPublisherKeys());
