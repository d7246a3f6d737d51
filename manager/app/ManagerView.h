#pragma once

#include "Assets.h"
#include "BackgroundCalls.h"
#include "NativeFunctions.h"
#include "WebViewFailureNotice.h"
#include "install/Folders.h"

/** True when the web view may load the address: the resource-provider root and
    about:blank only. */
bool isPageAddress (const juce::String& address);

/** The main window's content: the folder record, the page's assets, the web
    view and the background calls. */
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

    const Folders& getFolders() const override  { return folders; }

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
    std::unique_ptr<WebViewFailureNotice> failureNotice;
    BackgroundCalls pool;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ManagerView)
};
