#include "ManagerView.h"
#include "WebViewFailureNotice.h"

#include <juce_gui_extra/native/juce_WebViewRestarts.h>

#include <gtest/gtest.h>

namespace
{
    bool onWindows()
    {
        return (juce::SystemStats::getOperatingSystemType() & juce::SystemStats::Windows) != 0;
    }
}

// The options are built the same on both editions; WebKitGTK takes what it has
// an equivalent of (the background), WebView2 all of them.
TEST (WebViewOptions, WebView2InTheDataFolderWithThePageBackground)
{
    auto dataFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrune-options");
    auto options = webViewOptions (dataFolder);
    auto webView2 = options.getWinWebView2BackendOptions();

    using Backend = juce::WebBrowserComponent::Options::Backend;
    EXPECT_EQ (options.getBackend(), onWindows() ? Backend::webview2 : Backend::defaultBackend);

    EXPECT_EQ (webView2.getUserDataFolder(), dataFolder.getChildFile ("webview"));
    EXPECT_TRUE (webView2.getIsStatusBarDisabled());
    EXPECT_EQ (webView2.getBackgroundColour(), juce::Colour (0xff0f0f10));
    EXPECT_FALSE (webView2.getIsBuiltInErrorPageDisabled());

    // Microsoft's loader from beside the program only; it finds the runtime
    // installed on the computer (no browser folder of our own is set).
    EXPECT_EQ (webView2.getDLLLocation(),
               juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("WebView2Loader.dll"));

    EXPECT_TRUE (options.keepsPageLoadedWhenBrowserIsHidden());
    EXPECT_TRUE (options.getNativeIntegrationsEnabled());
    EXPECT_TRUE (options.getUserAgent().isEmpty());
    EXPECT_TRUE (options.getUserScripts().isEmpty());
    EXPECT_EQ (options.getResourceProvider(), nullptr);   // the view adds its own
}

TEST (WebViewOptions, NoEngineMeansTheNotice)
{
    auto options = webViewOptions (juce::File::getSpecialLocation (juce::File::tempDirectory));
    EXPECT_EQ (windowContentFor ({}, options), WindowContentKind::engineMissingNotice);
}

// An engine that ended is started again at most twice in any minute, on every
// back end; the millisecond counter may wrap meanwhile.
TEST (WebViewRestarts, TwiceInAnyMinute)
{
    struct Step { juce::uint32 now; bool restarts; };

    for (auto& steps : { std::vector<Step> { { 0, true }, { 1000, true }, { 2000, false }, { 60000, false },
                                             { 60001, true }, { 61000, false }, { 61001, true }, { 62000, false } },
                         std::vector<Step> { { 0xffffff00u, true }, { 0x100u, true }, { 0x200u, false },
                                             { 0xffffff00u + 60001u, true } } })
    {
        juce::WebViewRestarts restarts;

        for (auto& [now, expected] : steps)
            EXPECT_EQ (restarts.mayRestart (now), expected) << now;
    }
}

TEST (WebViewFailureText, EachEngineSaysItsOwnCauseInBothLanguages)
{
    for (auto* language : { "en", "pt" })
    {
        auto webKit = webViewFailureText (language, false);
        auto webView2 = webViewFailureText (language, true);

        EXPECT_TRUE (webKit.title.isNotEmpty() && webKit.detail.contains ("Mesa")) << language;
        EXPECT_TRUE (webView2.title.isNotEmpty() && webView2.detail.contains ("WebView2")) << language;
        EXPECT_TRUE (webView2.detail.contains ("kestrune-access --help")) << language;
    }

    EXPECT_NE (webViewFailureText ("pt", true).title, webViewFailureText ("en", true).title);

    // The notice is what a screen reader finds of the window then.
    WebViewFailureNotice notice ("en", true);
    EXPECT_EQ (notice.getTitle(), webViewFailureText ("en", true).title);
    EXPECT_EQ (notice.getDescription(), webViewFailureText ("en", true).detail);
}
