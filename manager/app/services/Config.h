#pragma once

#include "../install/Folders.h"
#include "../platform/Platform.h"

/** The account server address fixed at build time, without a trailing slash. */
juce::String accountServerAddress();

/** The program's version text. */
juce::String applicationVersion();

/** "pt" or "en": a stored choice wins, else the display language decides. */
juce::String chooseLanguage (const juce::String& storedChoice, const juce::String& displayLanguage);

/** "pt" or "en", as the window chooses it: the stored choice, else the
    display language. */
juce::String languageChoice (const Folders& folders);

/** The answer of the native function config: { api, version, lang, place,
    textScale and highContrast (the desktop's), zoom (the page's own), links }.
    Part of the window (PageConfig.cpp): it asks the desktop how it looks. */
juce::var config (const Folders& folders);

/** The desktop's part of it, as config and the page's desktopLook event tell
    it: { textScale, highContrast }. */
juce::var desktopLookPayload (const platform::DesktopLook& look);

/** Keeps "pt" or "en" in the language file; anything else is ignored. */
void setLanguage (const Folders& folders, const juce::var& language);

/** The page's own zoom kept by setZoom, 1 when none or a broken one is kept. */
double storedZoom (const Folders& folders);

/** Keeps the page's zoom (0.5 to 3); anything else is ignored. */
void setZoom (const Folders& folders, const juce::var& zoom);
