#include "WebViewHostWindow.h"
#include "platform/Platform.h"

WebViewHostWindow::WebViewHostWindow (juce::Component& webViewToWatch, AccessibleFound found)
    : webView (webViewToWatch), accessibleFound (std::move (found))
{
    webView.addComponentListener (this);
}

WebViewHostWindow::~WebViewHostWindow()
{
    webView.removeComponentListener (this);
}

void WebViewHostWindow::componentChildrenChanged (juce::Component&)
{
    juce::XEmbedComponent* embedded = nullptr;

    for (auto* child : webView.getChildren())
        if (auto* e = dynamic_cast<juce::XEmbedComponent*> (child))
            embedded = e;

    if (embedded == nullptr || embedded == host.getComponent())
        return;

    host = embedded;

    if (auto* peer = webView.getPeer(); peer != nullptr && peer->isFocused())
        embedded->grabKeyboardFocus();

    // The engine's window announces its accessible once GTK has realised it;
    // it is looked for a few times in case it comes a little later.
    triesLeft = 50;
    timerCallback();
}

void WebViewHostWindow::timerCallback()
{
    if (host == nullptr || triesLeft-- <= 0)
    {
        stopTimer();
        return;
    }

    const auto id = platform::embeddedAccessibleId (host->getHostWindowID());

    if (id.isEmpty())
    {
        startTimer (100);
        return;
    }

    stopTimer();

    if (accessibleFound != nullptr)
        accessibleFound (id);
}
