#include "WebViewHostWindow.h"

// WebView2's window is a child of the program's own: JUCE's back end hands it
// the keyboard focus (MoveFocus) and makes its UI Automation tree the native
// child of the web view's accessibility handler, so Narrator walks from the
// window into the page. There is no engine window of another process to watch.
WebViewHostWindow::WebViewHostWindow (juce::Component& webViewToWatch, AccessibleFound found)
    : webView (webViewToWatch), accessibleFound (std::move (found))
{
}

WebViewHostWindow::~WebViewHostWindow() = default;

void WebViewHostWindow::componentChildrenChanged (juce::Component&) {}

void WebViewHostWindow::timerCallback() {}
