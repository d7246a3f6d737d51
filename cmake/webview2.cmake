# The Windows edition: Microsoft's WebView2 SDK as scripts/fetch-webview2.sh
# left it in build-windows/deps/webview2 (headers, WebView2Loader.dll, its
# licence). JUCE's WebView2 back end is compiled against WebView2.h (with the
# handlers of the project's JUCE patch, since mingw-w64's WRL has only ComPtr)
# and loads the loader at run time from beside the program, so the build copies
# it there and the installers ship it.
if (NOT WIN32)
    return()
endif()

set (KESTRUNE_WEBVIEW2_DIR "${CMAKE_BINARY_DIR}/deps/webview2")
set (KESTRUNE_WEBVIEW2_LOADER "")
set (KESTRUNE_WEBVIEW2_LICENCE "")
if (EXISTS "${KESTRUNE_WEBVIEW2_DIR}/x64/WebView2Loader.dll")
    set (KESTRUNE_WEBVIEW2_LOADER "${KESTRUNE_WEBVIEW2_DIR}/x64/WebView2Loader.dll")
    set (KESTRUNE_WEBVIEW2_LICENCE "${KESTRUNE_WEBVIEW2_DIR}/LICENSE.txt")
    file (READ "${KESTRUNE_WEBVIEW2_DIR}/version" kestrune_webview2_version)
    string (STRIP "${kestrune_webview2_version}" kestrune_webview2_version)
    message (STATUS "WebView2 SDK ${kestrune_webview2_version}: WebView2Loader.dll ships beside the program")
else()
    message (STATUS "No WebView2 SDK (scripts/fetch-webview2.sh): the program ships without WebView2Loader.dll")
endif()

# The window's web view: JUCE's WebView2 back end, the loader loaded at run time
# (JUCE_USE_WIN_WEBVIEW2 without static linking: the static loader is MSVC's).
if (KESTRUNE_WEB_VIEW)
    if (NOT EXISTS "${KESTRUNE_WEBVIEW2_DIR}/include/WebView2.h")
        message (FATAL_ERROR "The window's web view needs the WebView2 SDK: run scripts/fetch-webview2.sh "
                             "(or configure with -DKESTRUNE_WEB_VIEW=OFF for a window with a notice only)")
    endif()

    # WebView2.h includes EventToken.h, which mingw-w64 spells eventtoken.h.
    set (kestrune_webview2_shim "${CMAKE_BINARY_DIR}/generated/webview2")
    file (CONFIGURE OUTPUT "${kestrune_webview2_shim}/EventToken.h" CONTENT "#pragma once\n#include <eventtoken.h>\n")

    target_include_directories (kestrune_juce SYSTEM PRIVATE "${KESTRUNE_WEBVIEW2_DIR}/include" "${kestrune_webview2_shim}")
    target_compile_definitions (kestrune_juce PUBLIC JUCE_USE_WIN_WEBVIEW2=1)
endif()
