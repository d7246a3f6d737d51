#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "BackgroundCalls.h"
#include "PageEvents.h"
#include "install/Folders.h"

/** What the native functions need of the view that registers them. */
class NativeHost
{
public:
    virtual ~NativeHost() = default;

    /** The folder record, read at the time of each call. */
    virtual const Folders& getFolders() const = 0;

    /** Runs work on the worker thread and answers on the message thread. */
    virtual void later (BackgroundCalls::Completion completion, BackgroundCalls::Work work) = 0;

    /** The same for the session token store, on a worker thread of its own: a
        locked keyring may wait minutes for its password, and an install may
        hold the other worker as long. */
    virtual void laterForToken (BackgroundCalls::Completion completion, BackgroundCalls::Work work) = 0;

    /** A sender of events to the page for work to take along: any thread may call
        it, and what it sends once the view is gone is dropped. */
    virtual PageEvents::Sender pageEvents() = 0;

    /** Tells the screen reader a line of the page at once (a job's step, an
        error, a new screen's name), through the window's own accessible. */
    virtual void announce (const juce::String&) {}
};

/** The page's native functions: config, setLanguage, getToken, setToken,
    installed, install, cancelInstall, openUrl, openManual, showManualFolder, setZoom and announce. Each handler answers exactly once,
    on the message thread; the slow ones through ManagerView::later, and the two
    token functions through laterForToken, in the order of their calls. While
    install runs, the page hears "installProgress" events; when no program opens
    a manual, a "manualOpenFailed" event. */
juce::WebBrowserComponent::Options withNativeFunctions (juce::WebBrowserComponent::Options options, NativeHost& host);
