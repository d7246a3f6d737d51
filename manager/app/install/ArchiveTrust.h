#pragma once

#include "Folders.h"

/** Whether an archive is the publisher's own, as it is meant to be used: the
    job asks before it hands an archive over, and the helper (or the person's
    own process) again on its private copy before it extracts anything. */

/** The platform name archives of these folders are published and signed for. */
juce::String downloadPlatformFor (const Folders& folders);

/** Empty when the signature is the publisher's over this plugin, version and
    platform and the archive's digest; "not_from_publisher" otherwise (no
    signature, a bad one, or one made for something else). */
juce::String checkPublisherSignature (const Folders& folders, const juce::String& pluginId, const juce::String& version,
                                      const juce::String& sha256, const juce::String& signature);

/** Empty unless the bundle already installed is of a newer version than the
    archive's: then "older_version", as a server may offer an old signed build
    with a known fault as an update. Going back is Back's work, or asked for. */
juce::String checkNotOlder (const juce::File& installedBundle, const juce::String& version);
