# The Windows edition: Microsoft's WebView2 SDK as scripts/fetch-webview2.sh
# left it in build-windows/deps/webview2 (headers, WebView2Loader.dll, its
# licence). The loader is loaded at run time from beside the program, so the
# build copies it there and the installers ship it; without it the build goes
# on and the program says the runtime is missing.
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
