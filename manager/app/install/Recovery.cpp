/*
 * Puts a place right after a run that died part-way, working out from names alone what each
 * leftover was. Backups in the trash go back first, and only later are half-made copies and run
 * folders deleted. Call emptyTrash after recoverInterruptedRuns: it discards the very backups the
 * other would put back.
 */
#include "Recovery.h"
#include "Catalog.h"
#include "KeptVersion.h"
#include "MakeFolder.h"
#include "../platform/Platform.h"

namespace
{
    bool isRandomName (const juce::String& text)
    {
        return text.length() >= 1 && text.length() <= 16 && text.containsOnly ("0123456789abcdef");
    }

    juce::StringArray allBundleNames (const Folders& folders)
    {
        juce::StringArray names;

        for (auto& plugin : pluginCatalog())
            names.addArray (bundleNames (plugin, folders));

        return names;
    }

    // "<bundle>-<random name>" for one of the catalog's bundles, or empty.
    juce::String bundleOfBackup (const juce::String& backupName, const juce::StringArray& bundles)
    {
        // "Foo.vst3-3fa9" gives "Foo.vst3"; "Foo.vst3-old" gives nothing, as "old" is not
        // hexadecimal.
        for (auto& bundle : bundles)
            if (backupName.startsWith (bundle + "-") && isRandomName (backupName.substring (bundle.length() + 1)))
                return bundle;

        return {};
    }
}

void recoverInterruptedRuns (const Folders& folders)
{
    const auto bundles = allBundleNames (folders);
    const auto installFolder = folders.commonVst3Folder;
    const auto trash = folders.stagingFolder.getChildFile ("trash");

    for (auto& backup : trash.findChildFiles (juce::File::findDirectories, false))
    {
        auto bundle = bundleOfBackup (backup.getFileName(), bundles);
        auto target = installFolder.getChildFile (bundle);

        // exists() follows links, so a dangling link needs its own test. With two backups of one
        // bundle, the first found goes back and the other stays in the trash.
        if (bundle.isNotEmpty() && ! target.exists() && ! target.isSymbolicLink() && makeFolder (installFolder))
            platform::renameWithoutReplacing (backup, target);
    }

    // A version displaced by a swap that was not kept yet is kept before the
    // run folders and half-made copies that may hold it go.
    recoverKeptVersions (folders);

    for (auto& copy : installFolder.findChildFiles (juce::File::findDirectories, false, ".*.incoming"))
    {
        // Drops the leading dot and the nine characters of ".incoming": ".Foo.vst3-3fa9.incoming"
        // becomes "Foo.vst3-3fa9".
        auto name = copy.getFileName().substring (1).dropLastCharacters (9);

        if (bundleOfBackup (name, bundles).isNotEmpty())
            copy.deleteRecursively();
    }

    // The "trash" folder survives this, its name having letters outside a to f.
    for (auto& runFolder : folders.stagingFolder.findChildFiles (juce::File::findDirectories, false))
        if (isRandomName (runFolder.getFileName()))
            runFolder.deleteRecursively();
}

void emptyTrash (const Folders& folders)
{
    auto trash = folders.stagingFolder.getChildFile ("trash");
    auto doomed = folders.stagingFolder.getChildFile (randomName());

    if (platform::renameWithoutReplacing (trash, doomed) == platform::MoveOutcome::done)
        doomed.deleteRecursively();
}
