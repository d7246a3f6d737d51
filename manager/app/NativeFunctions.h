#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

class ManagerView;

/** The page's eight native functions: config, setLanguage, getToken, setToken,
    installed, install, openUrl and openManual. Each handler answers exactly once,
    on the message thread; the slow ones through ManagerView::later. */
juce::WebBrowserComponent::Options withNativeFunctions (juce::WebBrowserComponent::Options options, ManagerView& view);
