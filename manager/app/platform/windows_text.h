#pragma once

#include <juce_core/juce_core.h>

#include <windows.h>

#include <string>

// Wide strings for the Windows calls (UTF-16, as JUCE's own String holds on Windows).
namespace platform
{
    inline std::wstring wide (const juce::String& text)    { return text.toWideCharPointer(); }
    inline std::wstring wide (const juce::File& file)      { return file.getFullPathName().toWideCharPointer(); }
    inline juce::String fromWide (const wchar_t* text)     { return juce::String (text); }

    /** The current user's security identifier as text ("S-1-5-21-..."), empty when unknown. */
    juce::String currentUserSid();
}
