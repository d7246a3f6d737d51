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

    // Once the window has the focus JUCE hands it to the engine's window (the
    // main window takes none itself); when that window comes in later, it
    // takes the focus now. The engine's window reaches the screen through the
    // engine's own connection, so the X focus JUCE gives it may land before it
    // is there: refused, or lost to nobody when the window is moved in. Once
    // it has settled the focus is given again, and a window left without it
    // while no other window is active asks to be the active one.
    if (auto* peer = webView.getPeer(); peer != nullptr && peer->isFocused())
        embedded->grabKeyboardFocus();

    for (auto delay : { 250, 1000 })
        juce::Timer::callAfterDelay (delay, [embedded = host]
        {
            auto* window = embedded != nullptr ? dynamic_cast<juce::TopLevelWindow*> (embedded->getTopLevelComponent()) : nullptr;

            if (window == nullptr)
                return;

            if (! window->isActiveWindow())
            {
                if (platform::isNoWindowActive())
                    window->toFront (true);

                return;
            }

            auto* xembed = dynamic_cast<juce::XEmbedComponent*> (embedded.getComponent());

            if (embedded->hasKeyboardFocus (false) && xembed != nullptr && ! platform::hasFocusWithin (xembed->getHostWindowID()))
            {
                embedded->giveAwayKeyboardFocus();
                embedded->grabKeyboardFocus();
            }
        });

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

    const auto id = platform::embeddedAccessibleId (static_cast<juce::XEmbedComponent*> (host.getComponent())->getHostWindowID());

    if (id.isEmpty())
    {
        startTimer (100);
        return;
    }

    stopTimer();

    if (accessibleFound != nullptr)
        accessibleFound (id);
}
