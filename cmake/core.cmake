# The native code of the programs, in two static libraries shared by the
# programs and the tests:
#   kestrune_core    everything that needs no window (the services, the install
#                    core, the command line, the helpers, the platform layer
#                    below them) on juce_core and juce_events only; the whole of
#                    the command-line program but its entry point;
#   kestrune_window  the window and its page, on JUCE's GUI modules.
# Platform code is chosen here, and only here: thing_<os>.cpp files.
set (kestrune_app "${CMAKE_SOURCE_DIR}/manager/app")

file (GLOB kestrune_core_sources CONFIGURE_DEPENDS
    "${kestrune_app}/*.cpp"
    "${kestrune_app}/services/*.cpp"
    "${kestrune_app}/install/*.cpp"
    "${kestrune_app}/cli/*.cpp")
# The entry points belong to the programs.
list (REMOVE_ITEM kestrune_core_sources "${kestrune_app}/Main.cpp" "${kestrune_app}/cli/Main.cpp"
                                         "${kestrune_app}/WindowIcon.cpp")

if (CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set (kestrune_os linux)
elseif (CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set (kestrune_os windows)
else()
    message (FATAL_ERROR "This edition builds for Linux and Windows only")
endif()

# The window's sources. Its content is the page in its web view, or, in an
# edition built without one, a notice pointing to the command line. The watch
# over the web view's engine window is the X embedding's on Linux
# (WebViewHostWindow.cpp), nothing on Windows (WebViewHostWindow_windows.cpp).
set (kestrune_window_sources ManagerApp.cpp ManagerWindow.cpp WindowSize.cpp WebViewFailureNotice.cpp PageConfig.cpp
                             WindowNotice.cpp)
set (kestrune_web_view_sources Assets.cpp ManagerView.cpp NativeFunctions.cpp)
if (kestrune_os STREQUAL "windows")
    list (APPEND kestrune_web_view_sources WebViewHostWindow_windows.cpp)
else()
    list (APPEND kestrune_web_view_sources WebViewHostWindow.cpp)
endif()
if (KESTRUNE_WEB_VIEW)
    list (APPEND kestrune_window_sources ${kestrune_web_view_sources})
else()
    list (APPEND kestrune_window_sources WindowWithoutWebView.cpp)
endif()
set (kestrune_window_only_sources ${kestrune_window_sources} ${kestrune_web_view_sources}
     WebViewHostWindow.cpp WebViewHostWindow_windows.cpp WindowWithoutWebView.cpp)
list (TRANSFORM kestrune_window_sources PREPEND "${kestrune_app}/")
list (TRANSFORM kestrune_window_only_sources PREPEND "${kestrune_app}/")
list (REMOVE_ITEM kestrune_core_sources ${kestrune_window_only_sources})

file (GLOB kestrune_platform_sources CONFIGURE_DEPENDS "${kestrune_app}/platform/*_${kestrune_os}.cpp")

# The platform concerns of the window alone (the display, its look, the
# accessibility bus, the web view's engine).
set (kestrune_window_platform_sources)
foreach (concern accessibility active_window display text_scale text_scale_watch toolkit_scale web_view_runtime
                 window_ground window_icon)
    list (APPEND kestrune_window_platform_sources "${kestrune_app}/platform/${concern}_${kestrune_os}.cpp")
endforeach()
list (REMOVE_ITEM kestrune_platform_sources ${kestrune_window_platform_sources})

#==============================================================================
add_library (kestrune_core STATIC ${kestrune_core_sources} ${kestrune_platform_sources} "${KESTRUNE_PAGE_TEXTS_CPP}"
                                  "${KESTRUNE_PUBLISHER_KEYS_CPP}")

target_include_directories (kestrune_core PUBLIC "${kestrune_app}")

# Where the two programs of the Linux edition are, each from the other's folder,
# as installed and as in the build tree (cmake/app.cmake lays out both alike):
# programs_linux.cpp. The Windows edition is one program.
set (KESTRUNE_COMMAND_PROGRAM_DIR "bin")
set (KESTRUNE_WINDOW_PROGRAM_DIR "lib/kestrune-access")
file (RELATIVE_PATH kestrune_window_program_from_commands "/usr/${KESTRUNE_COMMAND_PROGRAM_DIR}"
                                                          "/usr/${KESTRUNE_WINDOW_PROGRAM_DIR}/kestrune-access-window")
file (RELATIVE_PATH kestrune_command_program_from_window "/usr/${KESTRUNE_WINDOW_PROGRAM_DIR}"
                                                         "/usr/${KESTRUNE_COMMAND_PROGRAM_DIR}/kestrune-access")

target_compile_definitions (kestrune_core PUBLIC
    KESTRUNE_ACCOUNT_SERVER="${KESTRUNE_ACCOUNT_SERVER}"
    KESTRUNE_VERSION="${PROJECT_VERSION}"
    KESTRUNE_MANAGE_SUBSCRIPTION_PAGE="${KESTRUNE_MANAGE_SUBSCRIPTION_PAGE}"
    KESTRUNE_SUBSCRIPTION_PAGE="${KESTRUNE_SUBSCRIPTION_PAGE}"
    $<$<NOT:$<BOOL:${WIN32}>>:KESTRUNE_WINDOW_PROGRAM="${kestrune_window_program_from_commands}">
    $<$<NOT:$<BOOL:${WIN32}>>:KESTRUNE_COMMAND_PROGRAM="${kestrune_command_program_from_window}">)

target_link_libraries (kestrune_core PUBLIC kestrune_juce_base PRIVATE kestrune_warnings)

if (kestrune_os STREQUAL "windows")
    target_link_libraries (kestrune_core PRIVATE kestrune_sodium winhttp bcrypt crypt32 shell32 ole32 advapi32 userenv)
else()
    # libsecret is loaded only when the session key is looked up with a
    # Secret Service on the bus (session_key_linux.cpp): its headers, not its library.
    target_include_directories (kestrune_core PRIVATE ${LIBSECRET_INCLUDE_DIRS})
    target_link_libraries (kestrune_core PRIVATE
        PkgConfig::SODIUM
        PkgConfig::OPENSSL
        ${CMAKE_DL_LIBS})
endif()

#==============================================================================
add_library (kestrune_window STATIC ${kestrune_window_sources} ${kestrune_window_platform_sources})

target_link_libraries (kestrune_window PUBLIC kestrune_core kestrune_juce PRIVATE kestrune_warnings)

if (kestrune_os STREQUAL "windows")
    target_link_libraries (kestrune_window PRIVATE shell32 ole32 advapi32)
else()
    target_link_libraries (kestrune_window PRIVATE PkgConfig::ATK_BRIDGE X11::X11)
endif()

set_target_properties (kestrune_core kestrune_window PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
