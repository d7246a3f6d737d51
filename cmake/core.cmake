# kestrune_core: every native source of the program except its entry point.
# Platform code is chosen here, and only here: thing_<os>.cpp files.
file (GLOB kestrune_core_sources CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/manager/app/*.cpp"
    "${CMAKE_SOURCE_DIR}/manager/app/services/*.cpp"
    "${CMAKE_SOURCE_DIR}/manager/app/install/*.cpp"
    "${CMAKE_SOURCE_DIR}/manager/app/cli/*.cpp")
list (REMOVE_ITEM kestrune_core_sources "${CMAKE_SOURCE_DIR}/manager/app/Main.cpp"
                                         "${CMAKE_SOURCE_DIR}/manager/app/WindowIcon.cpp")

if (CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set (kestrune_os linux)
    set (kestrune_other_os windows)
elseif (CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set (kestrune_os windows)
    set (kestrune_other_os linux)
else()
    message (FATAL_ERROR "This edition builds for Linux and Windows only")
endif()

# The window's content: the page in its web view, or, in an edition built
# without one, a notice pointing to the command line. The watch over the web
# view's engine window is the X embedding's on Linux (WebViewHostWindow.cpp),
# nothing on Windows (WebViewHostWindow_windows.cpp).
set (kestrune_web_view_sources Assets.cpp ManagerView.cpp NativeFunctions.cpp WebViewHostWindow.cpp WebViewHostWindow_windows.cpp)
list (TRANSFORM kestrune_web_view_sources PREPEND "${CMAKE_SOURCE_DIR}/manager/app/")
if (KESTRUNE_WEB_VIEW)
    list (REMOVE_ITEM kestrune_core_sources "${CMAKE_SOURCE_DIR}/manager/app/WindowWithoutWebView.cpp")
    if (kestrune_os STREQUAL "windows")
        list (REMOVE_ITEM kestrune_core_sources "${CMAKE_SOURCE_DIR}/manager/app/WebViewHostWindow.cpp")
    else()
        list (REMOVE_ITEM kestrune_core_sources "${CMAKE_SOURCE_DIR}/manager/app/WebViewHostWindow_windows.cpp")
    endif()
else()
    list (REMOVE_ITEM kestrune_core_sources ${kestrune_web_view_sources})
endif()
file (GLOB kestrune_platform_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/manager/app/platform/*_${kestrune_os}.cpp")

add_library (kestrune_core STATIC ${kestrune_core_sources} ${kestrune_platform_sources} "${KESTRUNE_PAGE_TEXTS_CPP}"
                                  "${KESTRUNE_PUBLISHER_KEYS_CPP}")

target_include_directories (kestrune_core PUBLIC "${CMAKE_SOURCE_DIR}/manager/app")

target_compile_definitions (kestrune_core PUBLIC
    KESTRUNE_ACCOUNT_SERVER="${KESTRUNE_ACCOUNT_SERVER}"
    KESTRUNE_VERSION="${PROJECT_VERSION}"
    KESTRUNE_MANAGE_SUBSCRIPTION_PAGE="${KESTRUNE_MANAGE_SUBSCRIPTION_PAGE}"
    KESTRUNE_SUBSCRIPTION_PAGE="${KESTRUNE_SUBSCRIPTION_PAGE}")

target_link_libraries (kestrune_core PUBLIC kestrune_juce PRIVATE kestrune_warnings)

if (kestrune_os STREQUAL "windows")
    target_link_libraries (kestrune_core PRIVATE kestrune_sodium winhttp bcrypt crypt32 shell32 ole32 advapi32 userenv)
else()
    target_link_libraries (kestrune_core PRIVATE
        PkgConfig::SODIUM
        PkgConfig::LIBSECRET
        PkgConfig::OPENSSL
        PkgConfig::ATK_BRIDGE
        X11::X11)
endif()
