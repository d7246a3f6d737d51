// The Windows window under Wine, which has no WebView2 runtime: the program
// asks for it before any web view exists and shows its notice, never a web
// browser component (JUCE's would be Internet Explorer's control there).
#include "ManagerView.h"
#include "WindowContent.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

namespace
{
    bool holdsWebBrowser (juce::Component& component)
    {
        if (dynamic_cast<juce::WebBrowserComponent*> (&component) != nullptr)
            return true;

        for (auto* child : component.getChildren())
            if (holdsWebBrowser (*child))
                return true;

        return false;
    }
}

TEST (WindowsWindowContent, WithoutTheRuntimeTheWindowIsTheNotice)
{
    ASSERT_TRUE (platform::webViewRuntimeVersion().isEmpty());

    auto content = makeWindowContent ({}, {});
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (dynamic_cast<ManagerView*> (content.get()), nullptr);
    EXPECT_FALSE (holdsWebBrowser (*content));

    // In the person's language, read by Narrator from the notice's title.
    EXPECT_TRUE (content->getTitle() == "The Microsoft Edge WebView2 Runtime is missing"
                 || content->getTitle() == "Falta o Microsoft Edge WebView2 Runtime") << content->getTitle();
    EXPECT_TRUE (content->getDescription().contains ("developer.microsoft.com/microsoft-edge/webview2"));
}

// Even a runtime the loader claimed would not do without the loader beside the
// program: the environment is asked for with the window's options first.
TEST (WindowsWindowContent, ARuntimeVersionWithoutTheLoaderStillMeansTheNotice)
{
    auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    ASSERT_FALSE (self.getSiblingFile ("WebView2Loader.dll").exists());

    auto options = webViewOptions (juce::File::getSpecialLocation (juce::File::tempDirectory));
    EXPECT_EQ (windowContentFor ("131.0.2903.40", options), WindowContentKind::engineMissingNotice);
    EXPECT_EQ (windowContentFor ({}, options), WindowContentKind::engineMissingNotice);
}

// The page's files are assembled into PE's read-only data: each one served is
// byte for byte the staged file (Wine shows the Linux file system as Z:).
TEST (WindowsEmbeddedPage, ServedBytesAreTheStagedFiles)
{
    auto assets = makeAssetMap();
    const juce::File stage ("Z:" + juce::String (KESTRUNE_TEST_WEB_STAGE).replaceCharacter ('/', '\\'));

    for (auto* path : { "index.html", "app.js", "fonts/IBMPlexSans-Regular.woff2", "img/vitrine-quillon-stack.jpg" })
    {
        auto resource = serveAsset (assets, juce::String ("/") + path);
        ASSERT_TRUE (resource.has_value()) << path;

        juce::MemoryBlock staged;
        ASSERT_TRUE (stage.getChildFile (path).loadFileAsData (staged)) << path;
        ASSERT_EQ (resource->data.size(), staged.getSize()) << path;
        EXPECT_EQ (std::memcmp (resource->data.data(), staged.getData(), staged.getSize()), 0) << path;
    }
}
