#include "TestMessageLoop.h"
#include "install/Catalog.h"
#include "install/Folders.h"
#include "install/Replacement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// The items of one job are placed side by side, each on a thread of its own.
// In a fresh person's place none of the folders above the bundles exists yet
// (on Windows %LOCALAPPDATA%\Programs\Common\VST3, three of them): every item
// makes them, and a folder that another item made first is there as asked.
TEST (ParallelInstall, ItemsMakeTheMissingFoldersSideBySide)
{
    TemporaryFolder temporary;
    const auto& catalog = pluginCatalog();
    const auto items = juce::jmin<size_t> (catalog.size(), 6);
    constexpr int rounds = 25;

    for (int round = 0; round < rounds; ++round)
    {
        auto place = temporary.folder.getChildFile ("round-" + juce::String (round));
        Folders folders;
        folders.commonVst3Folder = place.getChildFile ("Programs").getChildFile ("Common").getChildFile ("VST3");
        folders.stagingFolder = place.getChildFile ("staging");

        for (size_t i = 0; i < items; ++i)
        {
            auto resources = folders.stagingFolder.getChildFile (catalog[i].id).getChildFile (catalog[i].name + ".vst3")
                                                  .getChildFile ("Contents").getChildFile ("Resources");
            ASSERT_TRUE (resources.createDirectory().wasOk());
            ASSERT_TRUE (resources.getChildFile ("moduleinfo.json").replaceWithText ("{}"));
        }

        std::atomic<int> ready { 0 };
        std::vector<juce::String> errors (items);
        std::vector<std::thread> threads;

        for (size_t i = 0; i < items; ++i)
            threads.emplace_back ([&, i]
            {
                // All at once, as the queue's threads take the verified items.
                for (++ready; ready < (int) items;)
                    std::this_thread::yield();

                errors[i] = installBundles (folders, catalog[i].id, folders.stagingFolder.getChildFile (catalog[i].id));
            });

        for (auto& thread : threads)
            thread.join();

        for (size_t i = 0; i < items; ++i)
        {
            EXPECT_EQ (errors[i], "") << catalog[i].id << " in round " << round;
            EXPECT_TRUE (folders.commonVst3Folder.getChildFile (catalog[i].name + ".vst3/Contents/Resources/moduleinfo.json").existsAsFile())
                << catalog[i].id << " in round " << round;
        }
    }
}
