#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The main window's content: the page in its web view (ManagerView.cpp), or,
    in an edition built without a web view, a notice that points to the command
    line (WindowNotice.cpp). cmake/core.cmake picks the file. The page hands
    over its accessible's id, and each line it announces, through the two
    callbacks. */
std::unique_ptr<juce::Component> makeWindowContent (std::function<void (const juce::String& accessibleId)> onPageAccessible,
                                                    std::function<void (const juce::String& text)> onAnnouncement);

/** Lets the content's engine start loading before the window is built. */
void startWindowContentEarly();
