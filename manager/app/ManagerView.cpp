#include "ManagerView.h"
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

ManagerView::Browser::Browser (const Options& browserOptions)
    : WebBrowserComponent (browserOptions)
{
}

bool ManagerView::Browser::pageAboutToLoad (const juce::String& newURL)
{
    if (isPageAddress (newURL))
        return true;

    openExternally (newURL);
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
}

ManagerView::~ManagerView()
{
    // Members go in reverse order: the events first (nothing more reaches the
    // page), then the pool (queued jobs removed, a running one asked to stop: a
    // download cuts its transfer, the wait for the elevated helper ends; then
    // awaited up to 4000 ms), then the web view.
}

juce::WebBrowserComponent::Options ManagerView::options()
{
    using Options = juce::WebBrowserComponent::Options;

    // The data folder and the status bar are WebView2's alone; the default
    // background also reaches WebKitGTK through the project's JUCE patch.
    auto webView2 = Options::WinWebView2{}
                        .withUserDataFolder (folders.dataFolder.getChildFile ("webview"))
                        .withStatusBarDisabled()
                        .withBackgroundColour (backgroundColour);

    auto result = Options{}
                      .withBackend (webViewBackend)
                      .withWinWebView2Options (webView2)
                      .withKeepPageLoadedWhenBrowserIsHidden()
                      .withNativeIntegrationEnabled()
                      .withResourceProvider ([this] (const juce::String& path) { return serveAsset (assets, path); });

    return withNativeFunctions (result, *this);
}

// The web view cannot draw: the window says so rather than stay blank.
void ManagerView::showFailure()
{
    failureNotice = std::make_unique<WebViewFailureNotice> (config (folders)["lang"].toString());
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
