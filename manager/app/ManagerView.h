#pragma once

#include "Assets.h"
#include "BackgroundCalls.h"
#include "NativeFunctions.h"
#include "WebViewFailureNotice.h"
#include "WebViewHostWindow.h"
#include "install/Folders.h"
#include "platform/Platform.h"

/** True when the web view may load the address: the resource-provider root and
    about:blank only. */
bool isPageAddress (const juce::String& address);

/** The main window's content: the folder record, the page's assets, the web
    view, the background calls and the events sent to the page. */
class ManagerView final : public juce::Component,
                          public NativeHost
{
public:
    ManagerView();
    ~ManagerView() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Runs work on the worker thread; its answer goes to the completion on the
        message thread, or nowhere once the view is gone. */
    void later (BackgroundCalls::Completion completion, BackgroundCalls::Work work) override;

    /** The same for the token store, on its own worker thread. */
    void laterForToken (BackgroundCalls::Completion completion, BackgroundCalls::Work work) override;

    const Folders& getFolders() const override  { return folders; }

    /** Told the page's accessible ("bus-name:object-path") once the web view's
        engine window is in, for the window to embed on the accessibility bus. */
    std::function<void (const juce::String& accessibleId)> onPageAccessible;

    /** Told each line the page hands to the screen reader. */
    std::function<void (const juce::String& text)> onAnnouncement;

    void announce (const juce::String& text) override  { if (onAnnouncement != nullptr) onAnnouncement (text); }

    /** Events reach the web view while the view lives. */
    PageEvents::Sender pageEvents() override;

    /** The web view: every address outside the page goes to the default browser. */
    class Browser final : public juce::WebBrowserComponent
    {
    public:
        explicit Browser (const Options& options);

        bool pageAboutToLoad (const juce::String& newURL) override;
        void newWindowAttemptingToLoad (const juce::String& newURL) override;
        void webViewFailed() override;

        /** Called when the engine cannot draw the page any more. */
        std::function<void()> onFailed;
    };

private:
    juce::WebBrowserComponent::Options options();
    void showFailure();

    Folders folders;
    AssetMap assets;
    std::unique_ptr<Browser> browser;
    std::unique_ptr<WebViewHostWindow> hostWindow;
    std::unique_ptr<WebViewFailureNotice> failureNotice;
    BackgroundCalls pool;
    BackgroundCalls tokenCalls { "Token" };
    PageEvents events;   // near the last: no event outlives the view
    std::unique_ptr<platform::DesktopLookWatch> lookWatch;   // stopped first, before the events go

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ManagerView)
};
