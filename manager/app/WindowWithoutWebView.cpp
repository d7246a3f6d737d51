#include "WindowContent.h"
#include "WindowNotice.h"
#include "platform/Platform.h"

// An edition built without a web view (KESTRUNE_WEB_VIEW off): the window is
// the notice, which points to the command line.
std::unique_ptr<juce::Component> makeWindowContent (std::function<void (const juce::String&)>,
                                                    std::function<void (const juce::String&)>)
{
    return makeWindowNotice (platform::webViewRuntimeVersion().isEmpty());
}

void startWindowContentEarly() {}
