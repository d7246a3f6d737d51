#include "ManagerView.h"
#include "WindowNotice.h"
#include "platform/Platform.h"
#include "services/Config.h"
#include "services/Links.h"

static const juce::Colour backgroundColour (0xff0f0f10);

// WebView2 on Windows; elsewhere the platform's own engine (WebKitGTK on Linux).
#if JUCE_WINDOWS
static constexpr auto webViewBackend = juce::WebBrowserComponent::Options::Backend::webview2;
#else
static constexpr auto webViewBackend = juce::WebBrowserComponent::Options::Backend::defaultBackend;
#endif

bool isPageAddress (const juce::String& address)
{
    return address.startsWith (juce::WebBrowserComponent::getResourceProviderRoot())
        || address == "about:blank";
}

Navigation navigationFor (const juce::String& address)
{
    if (isPageAddress (address))
        return Navigation::inside;

    return isWebAddress (address) ? Navigation::defaultBrowser : Navigation::refused;
}

juce::WebBrowserComponent::Options webViewOptions (const juce::File& dataFolder)
{
    using Options = juce::WebBrowserComponent::Options;

    // The data folder, the status bar and the loader are WebView2's alone; the
    // default background also reaches WebKitGTK through the project's JUCE
    // patch. No browser folder is set, so the loader finds the runtime installed
    // on the computer, and the built-in error page stays on. The loader is
    // taken from beside the program only, never from the search path.
    auto webView2 = Options::WinWebView2{}
                        .withDLLLocation (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                              .getSiblingFile ("WebView2Loader.dll"))
                        .withUserDataFolder (dataFolder.getChildFile ("webview"))
                        .withStatusBarDisabled()
                        .withBackgroundColour (backgroundColour);

    return Options{}
               .withBackend (webViewBackend)
               .withWinWebView2Options (webView2)
               .withKeepPageLoadedWhenBrowserIsHidden()
               .withNativeIntegrationEnabled();
}

WindowContentKind windowContentFor (const juce::String& engineVersion,
                                    const juce::WebBrowserComponent::Options& browserOptions)
{
    if (engineVersion.isEmpty() || ! juce::WebBrowserComponent::areOptionsSupported (browserOptions))
        return WindowContentKind::engineMissingNotice;

    return WindowContentKind::page;
}

ManagerView::Browser::Browser (const Options& browserOptions)
    : WebBrowserComponent (browserOptions)
{
}

bool ManagerView::Browser::pageAboutToLoad (const juce::String& newURL)
{
    switch (navigationFor (newURL))
    {
        case Navigation::inside:          return true;
        case Navigation::defaultBrowser:  openExternally (newURL); return false;
        case Navigation::refused:         return false;
    }

    return false;
}

void ManagerView::Browser::newWindowAttemptingToLoad (const juce::String& newURL)
{
    openExternally (newURL);
}

void ManagerView::Browser::webViewFailed()
{
    if (onFailed != nullptr)
        onFailed();
}

ManagerView::ManagerView()
    : folders (makeFolders()),
      assets (makeAssetMap()),
      events ([this] (const juce::Identifier& eventId, const juce::var& payload)
              {
                  if (browser != nullptr)
                      browser->emitEventIfBrowserIsVisible (eventId, payload);
              })
{
    browser = std::make_unique<Browser> (options());
    browser->onFailed = [this] { showFailure(); };
    hostWindow = std::make_unique<WebViewHostWindow> (*browser, [this] (const juce::String& id)
    {
        if (onPageAccessible != nullptr)
            onPageAccessible (id);
    });
    addAndMakeVisible (*browser);
    browser->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());

    // The desktop's text size or contrast changed while the page is shown:
    // the page takes the new look as it takes the one config told at its start.
    lookWatch = platform::watchDesktopLook ([send = events.sender()] (platform::DesktopLook look)
    {
        send ("desktopLook", desktopLookPayload (look));
    });
}

ManagerView::~ManagerView()
{
    // Members go in reverse order: the desktop's watch and the events first
    // (nothing more reaches the page), then the pool (queued jobs removed, a running one asked to stop: a
    // download cuts its transfer, the wait for the elevated helper ends; then
    // awaited up to 4000 ms), then the web view.
}

juce::WebBrowserComponent::Options ManagerView::options()
{
    auto result = webViewOptions (folders.dataFolder)
                      .withResourceProvider ([this] (const juce::String& path) { return serveAsset (assets, path); });

    return withNativeFunctions (result, *this);
}

// The web view cannot draw: the window says so rather than stay blank.
void ManagerView::showFailure()
{
    failureNotice = std::make_unique<WebViewFailureNotice> (config (folders)["lang"].toString(),
                                                            webViewBackend == juce::WebBrowserComponent::Options::Backend::webview2);
    browser->setVisible (false);
    addAndMakeVisible (*failureNotice);
    resized();
}

void ManagerView::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void ManagerView::resized()
{
    if (browser != nullptr)
        browser->setBounds (getLocalBounds());

    if (failureNotice != nullptr)
        failureNotice->setBounds (getLocalBounds());
}

void ManagerView::later (BackgroundCalls::Completion completion, BackgroundCalls::Work work)
{
    pool.later (std::move (completion), std::move (work));
}

void ManagerView::laterForToken (BackgroundCalls::Completion completion, BackgroundCalls::Work work)
{
    tokenCalls.later (std::move (completion), std::move (work));
}

PageEvents::Sender ManagerView::pageEvents()
{
    return events.sender();
}

//==============================================================================
std::unique_ptr<juce::Component> makeWindowContent (std::function<void (const juce::String&)> onPageAccessible,
                                                    std::function<void (const juce::String&)> onAnnouncement)
{
    // Asked before any web view exists: where WebView2 is missing JUCE would
    // quietly take Internet Explorer's control, where the page does not work.
    if (windowContentFor (platform::webViewRuntimeVersion(), webViewOptions (makeFolders().dataFolder))
            == WindowContentKind::engineMissingNotice)
        return makeWindowNotice (true);

    auto view = std::make_unique<ManagerView>();
    view->onPageAccessible = std::move (onPageAccessible);
    view->onAnnouncement = std::move (onAnnouncement);
    return view;
}

void startWindowContentEarly()
{
    // The engine's host is a small program of its own, not a second copy of this one.
    juce::WebBrowserComponent::setBackendHostProgram (platform::webViewHostProgram());
    juce::WebBrowserComponent::startBackendEarly();
}
