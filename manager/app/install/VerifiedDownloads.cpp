#include "VerifiedDownloads.h"
#include "Catalog.h"
#include "../platform/Platform.h"
#include "../services/Download.h"

namespace
{
    juce::File verifiedFolder (const Folders& folders)
    {
        return folders.dataFolder.getChildFile ("downloads").getChildFile ("verified");
    }

    juce::File digestFileOf (const juce::File& archive)
    {
        return archive.getSiblingFile (archive.getFileName() + ".sha256");
    }
}

bool keepsDownloadsAfter (const juce::String& jobError)
{
    return jobError == "not_authorized" || jobError == "permission_refused" || jobError == "no_agent";
}

void keepVerifiedDownloads (const Folders& folders, const std::vector<JobItem>& verified)
{
    auto folder = verifiedFolder (folders);

    if (verified.empty() || ! platform::createPrivateFolder (folder))
        return;

    for (auto& item : verified)
    {
        auto kept = folder.getChildFile (item.zip.getFileName());

        if (kept.existsAsFile())
            kept.deleteFile();

        // The digest first: an archive without one is never taken.
        if (digestFileOf (kept).replaceWithText (item.sha256, false, false, "\n") && ! item.zip.moveFileTo (kept))
            digestFileOf (kept).deleteFile();
    }
}

bool takeVerifiedDownload (const Folders& folders, const InstallItem& item, const juce::File& downloads, JobItem& result)
{
    auto kept = verifiedFolder (folders).getChildFile (archiveNameFor (item));

    if (findPlugin (item.plugin) == nullptr || ! kept.existsAsFile() || kept.isSymbolicLink())
        return false;

    auto digest = digestFileOf (kept).loadFileAsString().trim().toLowerCase();
    auto taken = downloads.getChildFile (kept.getFileName());
    digestFileOf (kept).deleteFile();

    // Moved first, so that no other job takes it too; then checked again.
    if (! isValidDigest (digest) || ! kept.moveFileTo (taken) || fileSha256 (taken) != digest)
    {
        kept.deleteFile();
        taken.deleteFile();
        return false;
    }

    result = { item.plugin, taken, digest };
    return true;
}

void forgetVerifiedDownloads (const Folders& folders)
{
    auto folder = verifiedFolder (folders);

    if (folder.isDirectory())
        folder.deleteRecursively();
}
