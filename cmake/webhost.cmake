# The web view's host on Linux: a small program of its own that links only GTK
# and WebKit (and nlohmann-json for its messages), started by the program ahead
# of its window; JUCE's web view speaks to it over its pipes (JUCE patch 27-).
if (WIN32)
    return()
endif()

pkg_check_modules (WEB_VIEW_HOST REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-x11-3.0)

add_executable (kestrune-webview-host
    "${CMAKE_SOURCE_DIR}/manager/webhost/Main.cpp"
    "${CMAKE_SOURCE_DIR}/manager/webhost/HostChannel.cpp"
    "${CMAKE_SOURCE_DIR}/manager/webhost/HostEnvironment.cpp"
    "${CMAKE_SOURCE_DIR}/manager/webhost/WebViewHost.cpp")

target_compile_definitions (kestrune-webview-host PRIVATE
    KESTRUNE_PROGRAM_NAME="kestrune-access"
    KESTRUNE_HOST_APPLICATION_NAME="kestrune-access-web-view"
    KESTRUNE_HOST_WINDOW_NAME="Kestrune Access")

target_link_libraries (kestrune-webview-host PRIVATE PkgConfig::WEB_VIEW_HOST nlohmann_json::nlohmann_json kestrune_warnings)

# Only the libraries it calls are loaded at its start; the global offset table
# read-only from the start, as the program's.
target_link_options (kestrune-webview-host PRIVATE "LINKER:--as-needed" "LINKER:-z,now")

# Beside the window's program, in the build tree as installed.
set_target_properties (kestrune-webview-host PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/${KESTRUNE_WINDOW_PROGRAM_DIR}")
add_dependencies (kestrune-access-window kestrune-webview-host)
