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
