/*
 * Carries archives over from one job to the next, each beside a note of what it was checked
 * against. keepVerifiedDownloads stores the pair under the archive's own file name, and
 * takeVerifiedDownload looks it up by the name archiveNameFor gives, so the two names must agree.
 * Taking uses up the note, moves the archive into the job's folder and checks it there. The folder
 * on disk is the only state the functions share.
 */
#include "VerifiedDownloads.h"
#include "ArchiveTrust.h"
#include "Catalog.h"
#include "../platform/Platform.h"
#include "../services/Download.h"

namespace
{
    juce::File verifiedFolder (const Folders& folders)
    {
        return folders.dataFolder.getChildFile ("downloads").getChildFile ("verified");
    }

    // What the archive was verified against: its digest, and the version and
    // signature the publisher signed it with, checked again when it is taken.
    juce::File noteFileOf (const juce::File& archive)
    {
        return archive.getSiblingFile (archive.getFileName() + ".verified");
    }

    juce::String noteText (const JobItem& item)
    {
        auto note = std::make_unique<juce::DynamicObject>();
        note->setProperty ("sha256", item.sha256);
        note->setProperty ("version", item.version);
        note->setProperty ("signature", item.signature);
        return juce::JSON::toString (juce::var (note.release()), true);
    }

    // A member that is missing or not text reads as empty: a version stored as the number 2 gives
    // "", not "2".
    juce::String noteMember (const juce::var& note, const char* name)
    {
        auto value = note.getProperty (name, {});
        return value.isString() ? value.toString() : juce::String();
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

        // The older archive goes before the new note is written, so that the note does not come to
        // lie beside a file it does not describe.
        if (kept.existsAsFile())
            kept.deleteFile();

        // The note first: an archive without one is never taken.
        if (noteFileOf (kept).replaceWithText (noteText (item), false, false, "\n") && ! item.zip.moveFileTo (kept))
            noteFileOf (kept).deleteFile();
    }
}

bool takeVerifiedDownload (const Folders& folders, const InstallItem& item, const juce::File& downloads, JobItem& result)
{
    auto kept = verifiedFolder (folders).getChildFile (archiveNameFor (item));

    if (findPlugin (item.plugin) == nullptr || ! kept.existsAsFile() || kept.isSymbolicLink())
        return false;

    auto noteFile = noteFileOf (kept);
    juce::var note;
    // The size is tested first, so a note of 4096 bytes or more is never loaded.
    auto noteRead = noteFile.getSize() < 4096 && juce::JSON::parse (noteFile.loadFileAsString(), note).wasOk() && note.isObject();
    auto digest = noteMember (note, "sha256").toLowerCase();
    auto version = noteMember (note, "version");
    auto signature = noteMember (note, "signature");
    auto taken = downloads.getChildFile (kept.getFileName());
    // Deleted before its outcome is known: an archive gets one try, and a later call finds no note
    // for it.
    noteFile.deleteFile();

    // Moved first, so that no other job takes it too; then checked again, the
    // digest and the publisher's signature both, as a fresh download is.
    if (! noteRead || ! isValidDigest (digest) || ! kept.moveFileTo (taken) || fileSha256 (taken) != digest
        || checkPublisherSignature (folders, item.plugin, version, digest, signature).isNotEmpty())
    {
        // The archive lies at either path, depending on whether the checks stopped before or after
        // the move, so both are cleared.
        kept.deleteFile();
        taken.deleteFile();
        return false;
    }

    result = { item.plugin, taken, digest, version, signature };
    return true;
}

void forgetVerifiedDownloads (const Folders& folders)
{
    auto folder = verifiedFolder (folders);

    if (folder.isDirectory())
        folder.deleteRecursively();
}
