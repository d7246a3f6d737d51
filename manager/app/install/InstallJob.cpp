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
                                       const juce::File& executable)
    {
        auto jobFile = staging.getChildFile ("job-" + randomName() + ".json");
        auto resultFile = jobFile.getSiblingFile (jobFile.getFileName() + ".result");

        // Written whole through a temporary file: the helper never sees half a job.
        jobFile.replaceWithText (jobFileText (jobItems), false, false, "\n");

        auto error = platform::runElevated (executable, jobFile, workShouldStop);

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
                         const juce::File& executable)
{
    if (items.empty())
        return {};

    std::vector<JobItem> jobItems;

    for (auto& item : items)
    {
        JobItem jobItem;

        if (auto error = downloadPlugin (folders, serverAddress, token, item, jobItem); error.isNotEmpty())
        {
            deleteArchives (jobItems);
            return error;
        }

        jobItems.push_back (jobItem);
    }

    auto staging = folders.dataFolder.getChildFile ("staging");
    staging.createDirectory();

    auto error = folders.platform == Folders::macLayout ? installInProcess (folders, staging, jobItems)
                                                        : installThroughHelper (staging, jobItems, executable);
    if (! workShouldStop())
        deleteArchives (jobItems);

    return error;
}

juce::String downloadPlugin (const Folders& folders, const juce::String& serverAddress,
                             const juce::String& token, const InstallItem& item, JobItem& result)
{
    if (findPlugin (item.plugin) == nullptr)
        return "install_failed";

    auto archive = archiveFor (folders, item);
    auto address = serverAddress + "/v1/download/" + item.plugin + "/" + downloadPlatformFor (folders);

    juce::String digest;

    if (auto error = downloadToFile (address, token, archive, digest); error.isNotEmpty())
        return error;

    if (! isValidDigest (digest) || ! fileSha256 (archive).equalsIgnoreCase (digest))
    {
        archive.deleteFile();
        return "corrupt_download";
    }

    result = { item.plugin, archive, digest.toLowerCase() };
    return {};
}
