# JUCE 8.0.6, unpacked and patched by scripts/fetch-juce.sh.
set (KESTRUNE_JUCE_DIR "${CMAKE_SOURCE_DIR}/build/deps/juce" CACHE PATH "Patched JUCE source tree")

if (NOT EXISTS "${KESTRUNE_JUCE_DIR}/CMakeLists.txt")
    message (FATAL_ERROR "JUCE is missing from ${KESTRUNE_JUCE_DIR}: run scripts/setup.sh first")
endif()

add_subdirectory ("${KESTRUNE_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)

# The JUCE modules are compiled once, into one static library that the program,
# the tests and the tools all link.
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
        juce::pkgconfig_JUCE_BROWSER_LINUX_DEPS
        PkgConfig::CURL
        PkgConfig::JUCE_SYSTEM_LIBS)

target_compile_definitions (kestrune_juce
    PUBLIC
        JUCE_STANDALONE_APPLICATION=1
        JUCE_WEB_BROWSER=1
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_USE_DARK_SPLASH_SCREEN=1
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=1  # tests pump the message loop with runDispatchLoopUntil
        JUCE_STRICT_REFCOUNTEDPOINTER=1
    INTERFACE
        $<TARGET_PROPERTY:kestrune_juce,COMPILE_DEFINITIONS>)

# Consumers see the module headers without compiling the module sources again.
target_include_directories (kestrune_juce INTERFACE $<TARGET_PROPERTY:kestrune_juce,INCLUDE_DIRECTORIES>)
