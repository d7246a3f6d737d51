/*
 * Pins where an address goes when the page view is asked to load it: inside the view, to the
 * default browser, or nowhere. isPageAddress and isWebAddress are tested alone first, then
 * navigationFor, whose results have to fit both. The page is considered before the web, which
 * matters where the page's own root is an https address and would otherwise open outside.
 */
#include "ManagerView.h"
#include "services/Links.h"

#include <gtest/gtest.h>

namespace
{
    // JUCE serves the page from a scheme of its own under WebKitGTK and from a
    // reserved https host under WebView2.
    juce::String expectedRoot()
    {
        // The type is tested with a mask because Windows is a flag shared by the values of its
        // versions, so comparing for equality would miss them.
        return (juce::SystemStats::getOperatingSystemType() & juce::SystemStats::Windows) != 0
                   ? "https://juce.backend/" : "juce://juce.backend/";
    }
}

TEST (Navigation, OnlyThePageLoadsInsideTheView)
{
    auto root = juce::WebBrowserComponent::getResourceProviderRoot();
    // The rows below are built from this root. Its closing slash matters: without it, a longer
    // host name beginning with the same letters would pass as the page.
    EXPECT_EQ (root, expectedRoot());

    struct Case { juce::String address; bool loads; };

    // The root is matched as a prefix with its case, so anything below it loads. about:blank has
    // to match exactly: with "#x" added it is refused.
    for (auto& [address, loads] : { Case { root, true },
                                    Case { root + "index.html", true },
                                    Case { "about:blank", true },
                                    Case { root.toUpperCase(), false },
                                    Case { "https://example.invalid/", false },
                                    Case { "mailto:someone@example.invalid", false },
                                    Case { "file:///etc/passwd", false },
                                    Case { "about:blank#x", false },
                                    Case { "", false } })
        EXPECT_EQ (isPageAddress (address), loads) << address;
}

TEST (Navigation, WebAddressesOpenOutside)
{
    struct Case { juce::String address; bool web; };

    // Only http and https count, in any mix of capitals. An address without a scheme, such as
    // "//example.invalid", is not completed from the page's own and so is not a web address.
    for (auto& [address, web] : { Case { "https://example.invalid/", true },
                                  Case { "HTTP://example.invalid/", true },
                                  Case { "HttpS://x", true },
                                  Case { "mailto:a@b", false },
                                  Case { "ftp://x", false },
                                  Case { "file:///tmp/x", false },
                                  Case { "//example.invalid", false },
                                  Case { "", false } })
        EXPECT_EQ (isWebAddress (address), web) << address;
}

TEST (Navigation, EachAddressGoesInsideToTheDefaultBrowserOrNowhere)
{
    auto root = juce::WebBrowserComponent::getResourceProviderRoot();
    struct Case { juce::String address; Navigation where; };

    // The host juce.backend.example.invalid begins like the https root but differs where the root
    // has its slash, so it goes to the browser. Schemes other than the page's own, http and https
    // are refused rather than passed to the system, which could start some other program for them,
    // as with ms-settings.
    for (auto& [address, where] : { Case { root, Navigation::inside },
                                    Case { root + "img/thumb-kestrune-summit.jpg", Navigation::inside },
                                    Case { root + "app.js?v=2", Navigation::inside },
                                    Case { "about:blank", Navigation::inside },
                                    Case { "https://kestrune.com/subscription", Navigation::defaultBrowser },
                                    Case { "HTTP://example.invalid/manual.pdf", Navigation::defaultBrowser },
                                    Case { "https://juce.backend.example.invalid/", Navigation::defaultBrowser },
                                    Case { "mailto:someone@example.invalid", Navigation::refused },
                                    Case { "file:///C:/Windows/win.ini", Navigation::refused },
                                    Case { "file:///etc/passwd", Navigation::refused },
                                    Case { "javascript:alert(1)", Navigation::refused },
                                    Case { "data:text/html,<p>x</p>", Navigation::refused },
                                    Case { "about:blank#x", Navigation::refused },
                                    Case { "ms-settings:privacy", Navigation::refused },
                                    Case { "", Navigation::refused } })
        EXPECT_EQ (navigationFor (address), where) << address;

    // The root in other letters is not the page: a web address goes out
    // (WebView2's https root), any other scheme nowhere.
    EXPECT_EQ (navigationFor (root.toUpperCase()),
               isWebAddress (root) ? Navigation::defaultBrowser : Navigation::refused);
}
