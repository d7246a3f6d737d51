/*
 * Turns a list of wanted plugins into downloaded, checked and installed bundles. Outside the macOS
 * layout runInstall hands the whole list to runJob, which calls back into downloadPlugin for its
 * items. Under the macOS layout it works on the calling thread: each archive is downloaded and
 * verified in turn, and only when all have passed are they extracted and installed through one run
 * folder in staging. Errors travel as short codes, with empty text for success, and the first one
 * ends the work.
 */
#include "InstallJob.h"
#include "ArchiveTrust.h"
#include "Catalog.h"
#include "Job.h"
#include "Replacement.h"
#include "../BackgroundCalls.h"
#include "../platform/Platform.h"
#include "../services/Download.h"

namespace
{
    juce::File archiveFor (const juce::File& downloads, const InstallItem& item)
    {
        return downloads.getChildFile (archiveNameFor (item));
    }

    void deleteArchives (const std::vector<JobItem>& jobItems)
    {
        for (auto& jobItem : jobItems)
            jobItem.zip.deleteFile();
    }

    // Works in three passes over all items: extract, remove shared copies, install. As every
    // archive is extracted before an installed bundle is touched, one that fails to extract leaves
    // the existing plugins as they were.
    juce::String installInProcess (const Folders& folders, const juce::File& staging, const std::vector<JobItem>& jobItems)
    {
        auto runFolder = staging.getChildFile (randomName());
        juce::String error;

        for (auto& jobItem : jobItems)
        {
            error = extractBundles (folders, jobItem, runFolder.getChildFile (jobItem.id));

            if (error.isNotEmpty())
                break;
        }

        // Copies in the shared folders would shadow the new ones.
        for (size_t i = 0; error.isEmpty() && i < jobItems.size(); ++i)
        {
            // Not null here: downloadPlugin refuses ids the catalog lacks, so none reaches
            // jobItems.
            auto* plugin = findPlugin (jobItems[i].id);

            for (auto& copy : { folders.commonComponentFolder.getChildFile (plugin->name + ".component"),
                                folders.commonVst3Folder.getChildFile (plugin->name + ".vst3") })
            {
                if (copy.getFullPathName().isNotEmpty() && copy.isDirectory() && ! copy.deleteRecursively())
                {
                    // The break leaves only the inner loop; the outer one ends because its
                    // condition sees the error, and the install pass is then skipped as well.
                    error = "install_failed";
                    break;
                }
            }
        }

        for (size_t i = 0; error.isEmpty() && i < jobItems.size(); ++i)
            error = installBundles (folders, jobItems[i].id, runFolder.getChildFile (jobItems[i].id));

        runFolder.deleteRecursively();
        return error;
    }
}

juce::String archiveNameFor (const InstallItem& item)
{
    // Dropping all but digits and dots keeps path separators in the version out of the file name.
    // Version "1.2.0-beta3" of plugin "foo" gives "foo-1.2.03.zip".
    return item.plugin + "-" + item.version.retainCharacters ("0123456789.") + ".zip";
}

std::vector<InstallItem> parseInstallItems (const juce::var& argument)
{
    std::vector<InstallItem> items;

    // An element without one of the members still yields an item, with empty text in its place;
    // olderAllowed stays false.
    if (auto* array = argument.getArray())
        for (auto& element : *array)
            items.push_back ({ element.getProperty ("plugin", {}).toString(),
                               element.getProperty ("version", {}).toString() });

    return items;
}

juce::String runInstall (const Folders& folders, const juce::String& serverAddress,
                         const juce::String& token, const std::vector<InstallItem>& items,
                         const juce::File& executable, const InstallProgressSink& progress)
{
    if (items.empty())
        return {};

    // Only the job's overall error is passed on; the results of the single items are dropped.
    if (folders.platform != Folders::macLayout)
        return runJob (folders, { serverAddress, token, executable }, { Place::system, items, {}, {} }, progress, workShouldStop).error;

    ProgressThrottle throttle (progress);
    const auto count = (int) items.size();

    auto report = [&] (int index, InstallProgress::Phase phase, juce::int64 received, juce::int64 total)
    {
        throttle.report ({ items[(size_t) index].plugin, index, count, phase, received, total });
    };

    // The phases after the downloads belong to the whole job: they are told as the last item's.
    auto reportJob = [&] (InstallProgress::Phase phase) { report (count - 1, phase, 0, -1); };

    std::vector<JobItem> jobItems;

    for (auto& item : items)
    {
        JobItem jobItem;
        // Equals the item's position in the list, because each success appends one entry and a
        // failure returns.
        auto index = (int) jobItems.size();
        auto step = [&] (InstallProgress::Phase phase, juce::int64 received, juce::int64 total) { report (index, phase, received, total); };

        if (auto error = downloadPlugin (folders, serverAddress, token, item, jobItem, step); error.isNotEmpty())
        {
            // Holds only the archives verified before this one; downloadPlugin itself deletes an
            // archive whose digest or signature is refused.
            deleteArchives (jobItems);
            return error;
        }

        jobItems.push_back (jobItem);
    }

    auto staging = folders.dataFolder.getChildFile ("staging");
    staging.createDirectory();
    reportJob (InstallProgress::Phase::installing);

    auto error = installInProcess (folders, staging, jobItems);
    deleteArchives (jobItems);
    return error;
}

juce::String downloadPlugin (const Folders& folders, const juce::String& serverAddress,
                             const juce::String& token, const InstallItem& item, JobItem& result,
                             const ItemProgress& progress, const juce::File& downloadsFolder)
{
    if (findPlugin (item.plugin) == nullptr)
        return "install_failed";

    // A default File for downloadsFolder selects the shared downloads folder; runJob passes a
    // folder of its own instead.
    auto archive = archiveFor (downloadsFolder != juce::File() ? downloadsFolder : folders.dataFolder.getChildFile ("downloads"), item);
    auto address = serverAddress + "/v1/download/" + item.plugin + "/" + downloadPlatformFor (folders);

    auto tell = [&progress] (InstallProgress::Phase phase, juce::int64 received, juce::int64 total)
    {
        // The sink may be empty, and calling an empty std::function throws.
        if (progress != nullptr)
            progress (phase, received, total);
    };

    auto bytes = [&tell] (juce::int64 received, juce::int64 total) { tell (InstallProgress::Phase::downloading, received, total); };

    // Told before the request, so the step shows while the connection is made.
    bytes (0, -1);

    DownloadOptions options;
    options.progress = bytes;

    // The body is hashed as it arrives: the check needs no second pass over the file.
    auto download = downloadToFile (address, token, archive, options);

    if (download.error.isNotEmpty())
        return download.error;

    tell (InstallProgress::Phase::verifying, download.size, download.size);

    // An announced digest that is malformed is refused like a mismatch. The comparison ignores
    // case, and the digest is stored in lower case below.
    if (! isValidDigest (download.announced) || ! download.sha256.equalsIgnoreCase (download.announced))
    {
        archive.deleteFile();
        return "corrupt_download";
    }

    // Only the publisher's own build of this plugin, version and platform goes any further.
    if (auto refused = checkPublisherSignature (folders, item.plugin, download.version, download.sha256, download.signature);
        refused.isNotEmpty())
    {
        archive.deleteFile();
        return refused;
    }

    // Filled only once every check has passed, so on an error the caller's JobItem is left
    // unchanged.
    result = { item.plugin, archive, download.announced.toLowerCase(), download.version, download.signature };
    return {};
}
