#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the window says, in the interface language ("pt" or "en"), when its web
    view cannot draw the page: with WebKitGTK no usable graphics driver, or an
    engine that keeps ending; with WebView2 (webView2 true) a runtime whose
    processes keep ending. */
struct WebViewFailureText
{
    juce::String title, detail;
};

WebViewFailureText webViewFailureText (const juce::String& language, bool webView2);

/** Fills the view with that message, in the page's colours. */
class WebViewFailureNotice final : public juce::Component
{
public:
    WebViewFailureNotice (const juce::String& language, bool webView2);

    void paint (juce::Graphics&) override;

private:
    WebViewFailureText text;
};
