/*
 * Decides by signature and by version whether an archive may be used; both checks answer with an
 * error code, empty when passed.
 */
#include "ArchiveTrust.h"
#include "InstalledVersions.h"
#include "../platform/Platform.h"
#include "../services/Download.h"
#include "../services/PublisherSignature.h"

juce::String downloadPlatformFor (const Folders& folders)
{
    return folders.platform == Folders::macLayout ? juce::String ("mac") : platform::downloadPlatformName();
}

juce::String checkPublisherSignature (const Folders& folders, const juce::String& pluginId, const juce::String& version,
                                      const juce::String& sha256, const juce::String& signature)
{
    // Checked first, so that only a well-formed digest enters the signed statement.
    if (! isValidDigest (sha256))
        return "not_from_publisher";

    auto statement = archiveStatement (pluginId, version, downloadPlatformFor (folders), sha256);
    return isSignedByPublisher (statement, signature) ? juce::String() : juce::String ("not_from_publisher");
}

juce::String checkNotOlder (const juce::File& installedBundle, const juce::String& version)
{
    if (! installedBundle.isDirectory())
        return {};

    auto installed = readModuleInfoVersion (installedBundle);

    if (installed.isEmpty())
        installed = readPlistVersion (installedBundle);

    // Equal versions pass, so a reinstall is allowed; 1.2.0 over 1.3.0 is refused. A bundle that
    // declares no version blocks nothing.
    return installed.isNotEmpty() && compareVersions (version, installed) < 0 ? juce::String ("older_version") : juce::String();
}
