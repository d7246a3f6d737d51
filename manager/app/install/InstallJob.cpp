#include "InstallJob.h"
#include "Catalog.h"
#include "Replacement.h"
#include "../BackgroundCalls.h"
#include "../platform/Platform.h"
#include "../services/Download.h"

namespace
{
    juce::String downloadPlatformFor (const Folders& folders)
    {
        return folders.platform == Folders::macLayout ? juce::String ("mac") : platform::downloadPlatformName();
    }

    juce::File archiveFor (const Folders& folders, const InstallItem& item)
    {
        auto version = item.version.retainCharacters ("0123456789.");
        return folders.dataFolder.getChildFile ("downloads").getChildFile (item.plugin + "-" + version + ".zip");
    }

    void deleteArchives (const std::vector<JobItem>& jobItems)
    {
        for (auto& jobItem : jobItems)
            jobItem.zip.deleteFile();
    }

    juce::String jobFileText (const std::vector<JobItem>& jobItems)
    {
        juce::Array<juce::var> items;

        for (auto& jobItem : jobItems)
        {
            auto* element = new juce::DynamicObject();
            element->setProperty ("id", jobItem.id);
            element->setProperty ("zip", jobItem.zip.getFullPathName());
            element->setProperty ("sha256", jobItem.sha256);
            items.add (juce::var (element));
        }

        auto* job = new juce::DynamicObject();
        job->setProperty ("items", items);

        // The JSON writer ends its lines with CR LF; the job file uses LF alone.
        return juce::JSON::toString (juce::var (job), false).removeCharacters ("\r");
    }

    juce::String installThroughHelper (const juce::File& staging, const std::vector<JobItem>& jobItems,
                                       const juce::File& executable, const platform::ElevationListener& stages)
    {
        auto jobFile = staging.getChildFile ("job-" + randomName() + ".json");
        auto resultFile = jobFile.getSiblingFile (jobFile.getFileName() + ".result");

        // Written whole through a temporary file: the helper never sees half a job.
        jobFile.replaceWithText (jobFileText (jobItems), false, false, "\n");

        auto error = platform::runElevated (executable, jobFile, stages, workShouldStop);

        // The program quits and no longer waits: a helper that got its rights
        // still needs the job file and the archives, so they stay.
        if (workShouldStop())
            return error;

        if (error.isEmpty())
        {
            auto answer = resultFile.existsAsFile() ? resultFile.loadFileAsString().trim() : juce::String();

            if (answer.isEmpty())
                error = "install_failed";
            else if (answer != "ok")
                error = answer;
        }

        if (jobFile.existsAsFile())
            jobFile.deleteFile();

        if (resultFile.existsAsFile())
            resultFile.deleteFile();

        return error;
    }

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
            auto* plugin = findPlugin (jobItems[i].id);

            for (auto& copy : { folders.commonComponentFolder.getChildFile (plugin->name + ".component"),
                                folders.commonVst3Folder.getChildFile (plugin->name + ".vst3") })
            {
                if (copy.getFullPathName().isNotEmpty() && copy.isDirectory() && ! copy.deleteRecursively())
                {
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

std::vector<InstallItem> parseInstallItems (const juce::var& argument)
{
    std::vector<InstallItem> items;

    if (auto* array = argument.getArray())
        for (auto& element : *array)
            items.push_back ({ element.getProperty ("plugin", {}).toString(),
                               element.getProperty ("version", {}).toString() });

    return items;
}

juce::String runInstall (const Folders& folders, const juce::String& serverAddress,
                         const juce::String& token, const std::vector<InstallItem>& items,
                         const juce::File& executable, const InstallProgressSink& progress,
                         std::vector<ItemFailure>* failures)
{
    if (items.empty())
        return {};

    ProgressThrottle throttle (progress);
    const auto count = (int) items.size();

    auto report = [&] (int index, InstallProgress::Phase phase, juce::int64 received, juce::int64 total)
    {
        throttle.report ({ items[(size_t) index].plugin, index, count, phase, received, total });
    };

    // The phases after the downloads belong to the whole job: they are told as the last item's.
    auto reportJob = [&] (InstallProgress::Phase phase) { report (count - 1, phase, 0, -1); };

    std::vector<JobItem> jobItems;
    std::vector<ItemFailure> failed;

    for (int index = 0; index < count; ++index)
    {
        auto& item = items[(size_t) index];
        JobItem jobItem;
        auto step = [&] (InstallProgress::Phase phase, juce::int64 received, juce::int64 total) { report (index, phase, received, total); };
        auto error = downloadPlugin (folders, serverAddress, token, item, jobItem, step);

        // A refused token refuses every item; a stop request ends the job where it is.
        if (error == "unauthorized" || workShouldStop())
        {
            deleteArchives (jobItems);
            return workShouldStop() ? juce::String ("cancelled") : error;
        }

        if (error.isNotEmpty())
            failed.push_back ({ item.plugin, error });
        else
            jobItems.push_back (jobItem);
    }

    if (failures != nullptr)
        *failures = failed;

    auto firstFailure = failed.empty() ? juce::String() : failed.front().error;

    if (jobItems.empty())
        return firstFailure;

    auto staging = folders.dataFolder.getChildFile ("staging");
    staging.createDirectory();

    auto stages = [&] (platform::ElevationStage stage)
    {
        reportJob (stage == platform::ElevationStage::askingPermission ? InstallProgress::Phase::authorizing
                                                                       : InstallProgress::Phase::installing);
    };

    if (folders.platform == Folders::macLayout)
        reportJob (InstallProgress::Phase::installing);

    auto error = folders.platform == Folders::macLayout ? installInProcess (folders, staging, jobItems)
                                                        : installThroughHelper (staging, jobItems, executable, stages);
    if (! workShouldStop())
        deleteArchives (jobItems);

    // The items of the install phase share its outcome.
    if (error.isNotEmpty() && failures != nullptr)
        for (auto& jobItem : jobItems)
            failures->push_back ({ jobItem.id, error });

    return error.isNotEmpty() ? error : firstFailure;
}

juce::String downloadPlugin (const Folders& folders, const juce::String& serverAddress,
                             const juce::String& token, const InstallItem& item, JobItem& result,
                             const ItemProgress& progress)
{
    if (findPlugin (item.plugin) == nullptr)
        return "install_failed";

    auto archive = archiveFor (folders, item);
    auto address = serverAddress + "/v1/download/" + item.plugin + "/" + downloadPlatformFor (folders);

    auto tell = [&progress] (InstallProgress::Phase phase, juce::int64 received, juce::int64 total)
    {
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

    if (! isValidDigest (download.announced) || ! download.sha256.equalsIgnoreCase (download.announced))
    {
        archive.deleteFile();
        return "corrupt_download";
    }

    result = { item.plugin, archive, download.announced.toLowerCase() };
    return {};
}
