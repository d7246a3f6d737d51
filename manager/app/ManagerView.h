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

/** Where an address the page tries to open goes: into the web view (the page
    itself), to the default browser (a web address), or nowhere. */
enum class Navigation { inside, defaultBrowser, refused };

Navigation navigationFor (const juce::String& address);

/** The web view's settings that do not depend on the view: the engine (WebView2
    on Windows, with its user data folder "webview" in the data folder, no status
    bar, the page's background, the built-in error page kept, the runtime
    installed on the computer and Microsoft's loader beside the program), the
    page kept loaded while hidden, and the native integration. The view adds the
    resource provider and the native functions. */
juce::WebBrowserComponent::Options webViewOptions (const juce::File& dataFolder);

/** What the window shows. The page only where its engine is there and starts
    with the options; otherwise the notice that it is missing, never an older
    engine in its place (JUCE would take Internet Explorer's). */
enum class WindowContentKind { page, engineMissingNotice };

WindowContentKind windowContentFor (const juce::String& engineVersion,
                                    const juce::WebBrowserComponent::Options& options);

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
