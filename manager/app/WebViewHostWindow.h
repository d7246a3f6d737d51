#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

/** Watches the web view for the engine's own window, which arrives some time
    after the web view is created. Once it is in, it gets the keyboard focus if
    the program's window has it (typing works from the first frame, with no
    click), and the page's accessible, which the engine's window announces, is
    handed on. */
class WebViewHostWindow final : private juce::ComponentListener,
                                private juce::Timer
{
public:
    using AccessibleFound = std::function<void (const juce::String& accessibleId)>;

    WebViewHostWindow (juce::Component& webView, AccessibleFound accessibleFound);
    ~WebViewHostWindow() override;

private:
    void componentChildrenChanged (juce::Component&) override;
    void timerCallback() override;

    juce::Component& webView;
    AccessibleFound accessibleFound;
    juce::Component::SafePointer<juce::Component> host;   // the engine's XEmbedComponent
    int triesLeft = 0;
};
