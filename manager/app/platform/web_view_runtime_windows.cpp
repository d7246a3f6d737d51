#include "Platform.h"
#include "windows_text.h"

#include <windows.h>
#include <objbase.h>

namespace platform
{
    juce::String webViewRuntimeVersion()
    {
        // Microsoft's loader ships beside the program and is taken from there
        // only, never from the search path.
        auto loader = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                          .getSiblingFile ("WebView2Loader.dll");

        if (! loader.existsAsFile())
            return {};

        auto* module = LoadLibraryExW (wide (loader.getFullPathName()).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);

        if (module == nullptr)
            return {};

        // Asks for the installed Evergreen runtime (no fixed folder of our own);
        // the module stays loaded for the web view that comes next.
        using GetVersion = HRESULT (STDAPICALLTYPE*) (PCWSTR, LPWSTR*);
        auto getVersion = reinterpret_cast<GetVersion> (reinterpret_cast<void*> (
            GetProcAddress (module, "GetAvailableCoreWebView2BrowserVersionString")));

        if (getVersion == nullptr)
            return {};

        LPWSTR text = nullptr;
        juce::String version;

        if (SUCCEEDED (getVersion (nullptr, &text)) && text != nullptr)
            version = fromWide (text);

        if (text != nullptr)
            CoTaskMemFree (text);

        return version;
    }

    // WebView2 runs its own processes: the program is never started as a host
    // and starts none for it.
    bool runWebViewHostRole (int, const char* const*, int&) { return false; }
    juce::File webViewHostProgram() { return {}; }
}
