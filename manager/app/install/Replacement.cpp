#include "Replacement.h"
#include "ArchiveEntries.h"
#include "Catalog.h"
#include "CopyTree.h"
#include "ExtractionLimits.h"
#include "KeptVersion.h"
#include "MakeFolder.h"
#include "../platform/Platform.h"

namespace
{
    using platform::MoveOutcome;

    bool isUnsafeName (const juce::String& name)
    {
        if (name.startsWithChar ('/') || name.containsChar ('\\') || name.containsChar (':'))
            return true;

        return juce::StringArray::fromTokens (name, "/", {}).contains ("..");
    }

    juce::String topLevelName (const juce::String& name)
    {
        auto slash = name.indexOfChar ('/');
        return slash < 0 ? name : name.substring (0, slash);
    }

    // Every entry is checked against the central directory as stored, before
    // anything is written: names, kinds and compression methods.
    juce::String checkEntries (const juce::ZipFile& zip, const std::vector<ArchiveEntry>& stored,
                               const juce::StringArray& bundles)
    {
        if (zip.getNumEntries() == 0 || (size_t) zip.getNumEntries() != stored.size())
            return "corrupt_download";

        juce::StringArray seen;

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            auto* entry = zip.getEntry (i);
            auto& raw = stored[(size_t) i];

            if (entry == nullptr || entry->filename != raw.name || entry->isSymbolicLink)
                return "corrupt_download";

            if (isUnsafeName (entry->filename) || checkArchiveEntry (raw).isNotEmpty())
                return "corrupt_download";

            auto top = topLevelName (entry->filename);

            if (! bundles.contains (top))
                return "corrupt_download";

            seen.addIfNotAlreadyThere (top);
        }

        return seen.size() == bundles.size() ? juce::String() : juce::String ("corrupt_download");
    }

    juce::File installFolderFor (const Folders& folders, const juce::String& bundleName)
    {
        if (folders.platform == Folders::macLayout)
            return bundleName.endsWith (".component") ? folders.componentFolder : folders.vst3Folder;

        return folders.commonVst3Folder;
    }

    juce::File trashFolderFor (const Folders& folders)
    {
        if (folders.platform == Folders::macLayout)
            return folders.dataFolder.getChildFile ("staging").getChildFile ("trash");

        return folders.stagingFolder.getChildFile ("trash");
    }

    bool exists (const juce::File& path)
    {
        return path.getFullPathName().isNotEmpty() && (path.exists() || path.isSymbolicLink());
    }

    // The new bundle beside the target, under a name no host scans, moved there
    // (or copied, from another file system) so that it takes the target's place
    // in one rename, and written through to the disk before it does.
    juce::File prepareBeside (const juce::File& target, const juce::File& source)
    {
        auto staged = target.getSiblingFile ("." + target.getFileName() + "-" + randomName() + ".incoming");
        auto moved = platform::renameWithoutReplacing (source, staged);

        if ((moved == MoveOutcome::done || copyTree (source, staged)) && platform::syncTree (staged))
            return staged;

        staged.deleteRecursively();
        return {};
    }

    bool placeNew (const juce::File& source, const juce::File& target)
    {
        auto staged = prepareBeside (target, source);

        if (staged == juce::File())
            return false;

        if (platform::renameWithoutReplacing (staged, target) == MoveOutcome::done)
            return true;

        staged.deleteRecursively();
        return false;
    }

    // A backup in the trash is put back by the next run when its bundle is
    // missing, so it is never deleted where it lies: it first takes a run
    // folder's name beside the trash, which the next run removes whole should
    // this one die half-way. One that cannot be renamed stays whole.
    void deleteBackup (const juce::File& backup, const juce::File& trash)
    {
        auto doomed = trash.getSiblingFile (randomName());

        if (platform::renameWithoutReplacing (backup, doomed) == MoveOutcome::done)
            doomed.deleteRecursively();
    }

    void discard (const juce::File& oldBundle, const juce::File& trash, const juce::String& bundleName)
    {
        makeFolder (trash);
        auto backup = trash.getChildFile (bundleName + "-" + randomName());

        if (platform::renameWithoutReplacing (oldBundle, backup) == MoveOutcome::done)
        {
            deleteBackup (backup, trash);
            return;
        }

        // Another file system than the trash's: removed beside where it lies,
        // under the name of a half-made copy that no recovery takes for a bundle.
        auto doomed = oldBundle.getSiblingFile ("." + bundleName + "-" + randomName() + ".incoming");

        if (platform::renameWithoutReplacing (oldBundle, doomed) == MoveOutcome::done)
            doomed.deleteRecursively();
    }

    // The replaced bundle becomes the one kept to go back to (the one kept before
    // it dropped only once it is in). Without a keep folder, or when it cannot
    // be kept there, the replaced bundle is discarded.
    void keepOrDiscard (const juce::File& oldBundle, const juce::File& trash, const juce::String& bundleName,
                        const juce::File& keepFolder)
    {
        if (keepFolder.getFullPathName().isNotEmpty() && keepDisplaced (oldBundle, keepFolder.getChildFile (bundleName), trash))
            return;

        discard (oldBundle, trash, bundleName);
    }

    // The old bundle goes to the trash first and the new one, already beside
    // it, follows; used where the file system cannot swap the two in one step.
    juce::String replaceThroughTrash (const Folders& folders, const juce::File& target,
                                      const juce::File& incoming, const juce::File& trash, const juce::File& keepFolder)
    {
        makeFolder (trash);
        auto backup = trash.getChildFile (target.getFileName() + "-" + randomName());
        auto note = keepFolder.getFullPathName().isNotEmpty() ? writeKeepNote (folders, target, backup) : juce::File();
        auto error = [&]() -> juce::String
        {
            if (platform::renameWithoutReplacing (target, backup) != MoveOutcome::done)
                return folders.platform == Folders::macLayout ? "install_failed" : "plugin_in_use";

            if (platform::renameWithoutReplacing (incoming, target) == MoveOutcome::done)
            {
                if (keepFolder.getFullPathName().isNotEmpty())
                    keepOrDiscard (backup, trash, target.getFileName(), keepFolder);
                else
                    deleteBackup (backup, trash);

                return {};
            }

            target.deleteRecursively();
            platform::renameWithoutReplacing (backup, target);
            return "install_failed";
        }();

        removeKeepNote (note);
        return error;
    }
}

juce::String extractBundles (const Folders& folders, const JobItem& item, const juce::File& extractionFolder)
{
    auto* plugin = findPlugin (item.id);

    if (plugin == nullptr)
        return "install_failed";

    auto bundles = bundleNames (*plugin, folders);

    std::vector<ArchiveEntry> stored;

    if (! readArchiveEntries (item.zip, stored))
        return "corrupt_download";

    juce::ZipFile zip (item.zip);

    if (auto error = checkEntries (zip, stored, bundles); error.isNotEmpty())
        return error;

    if (auto error = checkExtractionBudget (stored, item.zip.getSize(), extractionFolder); error.isNotEmpty())
        return error;

    if (! makeFolder (extractionFolder))
        return "install_failed";

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        auto& raw = stored[(size_t) i];

        if (raw.name.endsWithChar ('/'))
        {
            if (zip.uncompressEntry (i, extractionFolder, juce::ZipFile::OverwriteFiles::yes,
                                     juce::ZipFile::FollowSymlinks::no).failed())
                return "install_failed";
        }
        // Each file is written up to the size it declares and must come out at
        // exactly that size: more is a bomb, less a full disk or a broken entry.
        else if (! extractFileEntry (zip, i, raw, extractionFolder))
        {
            return "install_failed";
        }
    }

    for (auto& name : bundles)
        if (! extractionFolder.getChildFile (name).isDirectory() || extractionFolder.getChildFile (name).isSymbolicLink())
            return "corrupt_download";

    return {};
}

juce::String installBundles (const Folders& folders, const juce::String& pluginId, const juce::File& extractionFolder,
                             const juce::File& keepFolder)
{
    auto* plugin = findPlugin (pluginId);

    if (plugin == nullptr)
        return "install_failed";

    auto trash = trashFolderFor (folders);

    for (auto& name : bundleNames (*plugin, folders))
    {
        auto error = replaceBundle (folders, installFolderFor (folders, name).getChildFile (name),
                                    extractionFolder.getChildFile (name), trash, keepFolder);

        if (error.isNotEmpty())
            return error;
    }

    return {};
}

juce::String replaceBundle (const Folders& folders, const juce::File& target, const juce::File& source, const juce::File& trash,
                            const juce::File& keepFolder)
{
    if (target.getFullPathName().isEmpty() || ! makeFolder (target.getParentDirectory()))
        return "install_failed";

    if (! exists (target))
        return placeNew (source, target) ? juce::String() : juce::String ("install_failed");

    // A loaded bundle can be renamed freely here, so a move never shows its use.
    if (folders.platform != Folders::macLayout && platform::isFolderInUse (target))
        return "plugin_in_use";

    auto incoming = prepareBeside (target, source);

    if (incoming == juce::File())
        return "install_failed";

    // Swap old and new in one step, so that a crash leaves one of them complete
    // in place; the note lets the next run keep the old one should this one die.
    auto note = keepFolder.getFullPathName().isNotEmpty() ? writeKeepNote (folders, target, incoming) : juce::File();

    if (platform::exchangePaths (incoming, target) == MoveOutcome::done)
    {
        keepOrDiscard (incoming, trash, target.getFileName(), keepFolder);
        removeKeepNote (note);
        return {};
    }

    removeKeepNote (note);
    auto error = replaceThroughTrash (folders, target, incoming, trash, keepFolder);
    incoming.deleteRecursively();
    return error;
}
