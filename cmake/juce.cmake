# JUCE 8.0.6, unpacked and patched by scripts/fetch-juce.sh.
set (KESTRUNE_JUCE_DIR "${CMAKE_SOURCE_DIR}/build/deps/juce" CACHE PATH "Patched JUCE source tree")

if (NOT EXISTS "${KESTRUNE_JUCE_DIR}/CMakeLists.txt")
    message (FATAL_ERROR "JUCE is missing from ${KESTRUNE_JUCE_DIR}: run scripts/setup.sh first")
endif()

add_subdirectory ("${KESTRUNE_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)

# The JUCE modules are compiled once. On Linux in two static libraries:
# kestrune_juce_base (juce_core and juce_events: files, threads, the message
# loop, URLs), which every native target links, the command-line program
# included, and kestrune_juce, the data, graphics and GUI modules on top of it,
# for the window, the tests and the tools; so the command-line program loads no
# GUI library at all. On Windows, where one program is both, kestrune_juce holds
# every module and kestrune_juce_base stands for it.
set (kestrune_juce_settings
    JUCE_STANDALONE_APPLICATION=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_DARK_SPLASH_SCREEN=1
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1  # tests pump the message loop with runDispatchLoopUntil
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_WEB_BROWSER=$<BOOL:${KESTRUNE_WEB_VIEW}>)

if (WIN32)
    add_library (kestrune_juce STATIC)

    target_link_libraries (kestrune_juce
        PRIVATE
            juce::juce_core
            juce::juce_events
            juce::juce_data_structures
            juce::juce_graphics
            juce::juce_gui_basics
            juce::juce_gui_extra
        PUBLIC
            juce::juce_recommended_config_flags
            kestrune_image_libs)

    # JUCE's own network classes are WinINet's there; the program's downloads are WinHTTP.
    target_compile_definitions (kestrune_juce
        PUBLIC
            ${kestrune_juce_settings}
            JUCE_USE_CURL=0
        INTERFACE
            $<TARGET_PROPERTY:kestrune_juce,COMPILE_DEFINITIONS>)

    target_link_libraries (kestrune_juce PUBLIC
        ws2_32 wininet winhttp version shlwapi dxgi d2d1 d3d11 dwrite dcomp sapi
        imm32 comdlg32 comctl32 uuid ole32 oleaut32 shell32 user32 gdi32 advapi32
        winmm iphlpapi rpcrt4 crypt32 bcrypt dbghelp setupapi userenv dwmapi windowscodecs)

    # Consumers see the module headers without compiling the module sources again.
    target_include_directories (kestrune_juce INTERFACE $<TARGET_PROPERTY:kestrune_juce,INCLUDE_DIRECTORIES>)

    add_library (kestrune_juce_base INTERFACE)
    target_link_libraries (kestrune_juce_base INTERFACE kestrune_juce)
else()
    add_library (kestrune_juce_base STATIC)

    target_link_libraries (kestrune_juce_base
        PRIVATE
            juce::juce_core
            juce::juce_events
        PUBLIC
            juce::juce_recommended_config_flags)

    # libcurl is loaded at the first request (JUCE's URL streams, the
    # program's downloads): what sends none loads none of it.
    target_include_directories (kestrune_juce_base PUBLIC ${CURL_INCLUDE_DIRS})
    target_compile_definitions (kestrune_juce_base
        PUBLIC
            ${kestrune_juce_settings}
            JUCE_USE_CURL=1
            JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
        INTERFACE
            $<TARGET_PROPERTY:kestrune_juce_base,COMPILE_DEFINITIONS>)

    target_include_directories (kestrune_juce_base INTERFACE $<TARGET_PROPERTY:kestrune_juce_base,INCLUDE_DIRECTORIES>)

    # The modules above juce_events: their own sources only, with the module
    # settings of all of them. juce_events, compiled without the GUI modules,
    # leaves the web view's host role to the window's entry (WebViewHost.h).
    add_library (kestrune_juce STATIC)

    foreach (module juce_data_structures juce_graphics juce_gui_basics juce_gui_extra)
        get_target_property (sources ${module} INTERFACE_JUCE_MODULE_SOURCES)
        target_sources (kestrune_juce PRIVATE ${sources})
        target_compile_definitions (kestrune_juce PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
    endforeach()

    target_link_libraries (kestrune_juce PUBLIC
        kestrune_juce_base
        kestrune_image_libs
        juce::pkgconfig_juce_graphics_LINUX_DEPS
        juce::pkgconfig_JUCE_BROWSER_LINUX_DEPS)
endif()

# Symbols of the program's own code and JUCE's stay inside each executable.
set_target_properties (kestrune_juce PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
if (NOT WIN32)
    set_target_properties (kestrune_juce_base PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endif()

# JUCE's audio modules with VST3 hosting, compiled once into a library of their
# own on top of kestrune_juce, for the tests that load the demo plugins in a real
# host. The program does not link it.
add_library (kestrune_juce_audio STATIC)

foreach (module juce_audio_basics juce_audio_processors)
    get_target_property (sources ${module} INTERFACE_JUCE_MODULE_SOURCES)
    target_sources (kestrune_juce_audio PRIVATE ${sources})
    target_compile_definitions (kestrune_juce_audio PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()

target_include_directories (kestrune_juce_audio
    PUBLIC
        "${KESTRUNE_JUCE_DIR}/modules"
        "${KESTRUNE_JUCE_DIR}/modules/juce_audio_processors/format_types/VST3_SDK")

target_compile_definitions (kestrune_juce_audio
    PUBLIC
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=0
        JUCE_PLUGINHOST_LADSPA=0)

target_link_libraries (kestrune_juce_audio PUBLIC kestrune_juce)
