#include "InstallJob.h"

std::vector<InstallItem> parseInstallItems (const juce::var& argument)
{
    std::vector<InstallItem> items;

    if (auto* array = argument.getArray())
        for (auto& element : *array)
            items.push_back ({ element.getProperty ("plugin", {}).toString(),
                               element.getProperty ("version", {}).toString() });

    return items;
}

// Placeholder until the install job lands: never reports success for real work.
juce::String runInstall (const Folders&, const juce::String&, const juce::String&,
                         const std::vector<InstallItem>& items, const juce::File&)
{
    return items.empty() ? juce::String() : juce::String ("install_failed");
}

juce::String downloadPlugin (const Folders&, const juce::String&, const juce::String&, const InstallItem&, JobItem&)
{
    return "install_failed";
}
