/*
 * Checks two address filters against tables of examples: isPageAddress decides what loads inside
 * the view, isWebAddress what counts as a web address.
 */
#include "ManagerView.h"
#include "services/Links.h"

#include <gtest/gtest.h>

TEST (Navigation, OnlyThePageLoadsInsideTheView)
{
    auto root = juce::WebBrowserComponent::getResourceProviderRoot();
    // Pins the literal root, because the upper-case example below is written out by hand and must
    // differ from it in case alone.
    EXPECT_EQ (root, "juce://juce.backend/");

    struct Case { juce::String address; bool loads; };

    for (auto& [address, loads] : { Case { root, true },
                                    Case { root + "index.html", true },
                                    Case { "about:blank", true },
                                    Case { "JUCE://juce.backend/", false },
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

    // Here the scheme is matched in either case, but it has to be present: "//example.invalid"
    // names none and is refused.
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
