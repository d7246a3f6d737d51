#include "KeptVersion.h"
#include "Catalog.h"
#include "CopyTree.h"
#include "MakeFolder.h"
#include "../Result.h"
#include "../platform/Platform.h"

namespace
{
    using platform::MoveOutcome;

    const juce::String noteExtension = ".keep";

    bool exists (const juce::File& path)
    {
        return path.exists() || path.isSymbolicLink();
    }

    bool isKnownBundle (const juce::String& name, const Folders& folders)
    {
        for (auto& plugin : pluginCatalog())
            if (bundleNames (plugin, folders).contains (name))
                return true;

        return false;
    }

    // A bundle is only ever removed under a name nothing looks for again: the
    // recovery must never take a half-removed one for the displaced bundle.
    void removeUnderAnotherName (const juce::File& bundle, const juce::String& bundleName)
    {
        auto doomed = bundle.getSiblingFile ("." + bundleName + "-" + randomName() + ".incoming");

        if (platform::renameWithoutReplacing (bundle, doomed) == MoveOutcome::done)
            doomed.deleteRecursively();
    }

    // The kept one before goes through the trash, whole until it is renamed away.
    void dropOlder (const juce::File& older, const juce::File& trash, const juce::String& bundleName)
    {
        makeFolder (trash);
        auto backup = trash.getChildFile (bundleName + "-" + randomName());

        if (platform::renameWithoutReplacing (older, backup) == MoveOutcome::done)
        {
            auto doomed = trash.getSiblingFile (randomName());

            if (platform::renameWithoutReplacing (backup, doomed) == MoveOutcome::done)
                doomed.deleteRecursively();
        }
        else
        {
            removeUnderAnotherName (older, bundleName);
        }
    }

    // Puts the bundle in the slot in one step: the kept one before is swapped
    // out whole and only then dropped.
    MoveOutcome moveIntoSlot (const juce::File& bundle, const juce::File& slot, const juce::File& trash)
    {
        if (! exists (slot))
            return platform::renameWithoutReplacing (bundle, slot);

        auto swapped = platform::exchangePaths (bundle, slot);

        if (swapped == MoveOutcome::done)
            dropOlder (bundle, trash, slot.getFileName());

        return swapped;
    }
}

juce::File writeKeepNote (const Folders& folders, const juce::File& installed, const juce::File& displaced)
{
    auto note = folders.stagingFolder.getChildFile (randomName() + noteExtension);
    auto text = juce::JSON::toString (makeObject ({ { "bundle", installed.getFileName() },
                                                    { "displaced", displaced.getFullPathName() },
                                                    { "identity", juce::String (installed.getFileIdentifier()) } }), true);

    return note.replaceWithText (text, false, false, "\n") ? note : juce::File();
}

void removeKeepNote (const juce::File& note)
{
    if (note != juce::File())
        note.deleteFile();
}

bool keepDisplaced (const juce::File& displaced, const juce::File& slot, const juce::File& trash)
{
    if (! makeFolder (slot.getParentDirectory()))
        return false;

    auto moved = moveIntoSlot (displaced, slot, trash);

    if (moved == MoveOutcome::done)
        return true;

    if (moved != MoveOutcome::crossesFileSystems)
        return false;

    // Another file system: a whole, synced copy beside the slot is swapped in,
    // then the displaced original goes.
    auto copy = slot.getSiblingFile ("." + slot.getFileName() + "-" + randomName() + ".keeping");

    if (! copyTree (displaced, copy) || ! platform::syncTree (copy) || moveIntoSlot (copy, slot, trash) != MoveOutcome::done)
    {
        copy.deleteRecursively();
        return false;
    }

    removeUnderAnotherName (displaced, slot.getFileName());
    return true;
}

void recoverKeptVersions (const Folders& folders)
{
    const auto keepFolder = previousFolderOf (folders);
    const auto trash = folders.stagingFolder.getChildFile ("trash");

    for (auto& note : folders.stagingFolder.findChildFiles (juce::File::findFiles, false, "*" + noteExtension))
    {
        auto record = juce::JSON::parse (note.loadFileAsString());
        auto bundle = record.getProperty ("bundle", {}).toString();
        auto displacedPath = record.getProperty ("displaced", {}).toString();
        auto identity = (juce::uint64) record.getProperty ("identity", {}).toString().getLargeIntValue();
        auto installed = folders.commonVst3Folder.getChildFile (bundle);

        // Only a catalog bundle, displaced into this place's own work folder or beside the bundle itself.
        auto displaced = juce::File::isAbsolutePath (displacedPath) ? juce::File (displacedPath) : juce::File();
        auto trusted = isKnownBundle (bundle, folders) && displaced != juce::File()
                    && (displaced.isAChildOf (folders.stagingFolder)
                        || (displaced.getParentDirectory() == folders.commonVst3Folder
                            && displaced.getFileName().startsWith ("." + bundle + "-") && displaced.getFileName().endsWith (".incoming")));

        // The swap happened (the displaced bundle is still the one that stood
        // there, and another stands there now) and it was not kept yet.
        if (trusted && identity != 0 && displaced.isDirectory() && ! displaced.isSymbolicLink()
            && displaced.getFileIdentifier() == identity
            && installed.isDirectory() && installed.getFileIdentifier() != identity)
            keepDisplaced (displaced, keepFolder.getChildFile (bundle), trash);

        note.deleteFile();
    }

    for (auto& copy : keepFolder.findChildFiles (juce::File::findDirectories, false, ".*.keeping"))
        copy.deleteRecursively();
}
