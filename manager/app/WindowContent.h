#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The main window's content: the page in its web view (ManagerView.cpp), or,
    in an edition built without a web view, a notice that points to the command
    line (WindowNotice.cpp). cmake/core.cmake picks the file. */
std::unique_ptr<juce::Component> makeWindowContent (std::function<void (const juce::String& accessibleId)> onPageAccessible);

/** Lets the content's engine start loading before the window is built. */
void startWindowContentEarly();
