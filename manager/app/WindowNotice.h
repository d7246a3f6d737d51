#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The window's notice in the person's language. With engineMissing, that the
    web view's engine is missing (or does not start), where to get it and that
    the command line works meanwhile; otherwise (an edition built without a web
    view) that the window is not ready and which commands do the work. */
std::unique_ptr<juce::Component> makeWindowNotice (bool engineMissing);
