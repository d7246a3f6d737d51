#include "Support.h"
#include "Signatures.h"
#include "install/PlaceWork.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

// The first installs into a place whose bundle folder does not exist yet (a
// person's ~/.vst3 before anything was put there) run side by side, and each
// makes the folder: none may fail because another made it a moment before.
TEST (FirstInstalls, SideBySideIntoAMissingFolderAllGoThrough)
{
    TemporaryFolder temporary;
    const std::vector<std::pair<juce::String, juce::String>> plugins {
        { "kestrune-summit", "Kestrune Summit.vst3" }, { "kestrune-tilt", "Kestrune Tilt.vst3" },
        { "bolvar-hall", "Bolvar Hall.vst3" }, { "bolvar-echo", "Bolvar Echo.vst3" } };
    std::vector<PlaceOperation> operations;

    for (auto& [id, bundle] : plugins)
    {
        auto zip = makePluginArchive (temporary.folder.getChildFile ("served/" + id), { bundle }, "1.0");
        operations.push_back ({ Operation::install, id, zip, sha256sumOf (zip), "1.0", signArchive (zip, id) });
    }

    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        auto root = temporary.folder.getChildFile ("round-" + juce::String (round));
        Folders place;
        place.commonVst3Folder = root.getChildFile ("home/.vst3");
        place.stagingFolder = root.getChildFile ("home/.local/share/kestrune-access/staging");

        std::mutex lock;
        std::map<int, juce::String> answers;

        {
            OperationQueue queue (place, [&] (int index, const juce::String& error)
            {
                std::lock_guard<std::mutex> guard (lock);
                answers[index] = error;
            }, (int) operations.size());

            for (size_t i = 0; i < operations.size(); ++i)
                queue.add ((int) i, operations[i]);

            queue.finish();
        }

        ASSERT_EQ (answers.size(), operations.size());

        for (auto& [index, error] : answers)
            EXPECT_EQ (error, "") << operations[(size_t) index].plugin;

        for (auto& [id, bundle] : plugins)
            EXPECT_TRUE (isCompleteBundle (place.commonVst3Folder.getChildFile (bundle), "1.0")) << id;
    }
}
