/*
 * Checks installing a plugin from a zip that is already on disk. One archive with a component and
 * a VST3 bundle goes into the two folders of the mac layout. The same call is then refused for an
 * unknown plugin, a missing archive, a folder in place of an archive, and the default layout.
 */
#include "Support.h"
#include "install/Helper.h"

#include <gtest/gtest.h>

TEST (LocalArchive, InstallsOnlyInTheOtherLayout)
{
    TemporaryFolder temporary;
    auto archive = makePluginArchive (temporary.folder, { "Quillon Stack.component", "Quillon Stack.vst3" }, "1.1");

    Folders mac;
    mac.platform = Folders::macLayout;
    mac.dataFolder = temporary.folder.getChildFile ("data");
    mac.componentFolder = temporary.folder.getChildFile ("Components");
    mac.vst3Folder = temporary.folder.getChildFile ("VST3");

    EXPECT_EQ (installLocalZip (mac, "quillon-stack", archive), "");
    EXPECT_TRUE (isCompleteBundle (mac.componentFolder.getChildFile ("Quillon Stack.component"), "1.1"));
    EXPECT_TRUE (isCompleteBundle (mac.vst3Folder.getChildFile ("Quillon Stack.vst3"), "1.1"));
    // The staging folder itself may stay, but no unpacked file may be left in it.
    EXPECT_EQ (mac.dataFolder.getChildFile ("staging").findChildFiles (juce::File::findFiles, true).size(), 0);

    EXPECT_EQ (installLocalZip (mac, "quillon-nope", archive), "install_failed");
    EXPECT_EQ (installLocalZip (mac, "quillon-stack", archive.getSiblingFile ("gone.zip")), "install_failed");
    EXPECT_EQ (installLocalZip (mac, "quillon-stack", temporary.folder), "install_failed");

    // The machine-wide layout installs only through the elevated helper.
    Folders machine;
    machine.commonVst3Folder = temporary.folder.getChildFile ("vst3");
    EXPECT_EQ (installLocalZip (machine, "quillon-stack", archive), "install_failed");
    // A refused install must not leave even an empty target folder behind.
    EXPECT_FALSE (machine.commonVst3Folder.exists());
}
