if (WIN32)
    include (app_windows)
    return()
endif()

# Two programs, laid out in the build tree as they are installed:
#   bin/kestrune-access                          the command-line program, the one on
#                                                PATH: the commands and the helpers, on
#                                                juce_core and juce_events alone; asked for
#                                                no command it runs the window's program
#                                                in its own place (same process, arguments
#                                                and environment)
#   lib/kestrune-access/kestrune-access-window   the window's program
# build/kestrune-access is a link to the first.

juce_add_gui_app (kestrune-access-window
    PRODUCT_NAME "kestrune-access-window"
    BUNDLE_ID "com.kestrune.access"
    COMPANY_NAME "Kestrune Audio"
    VERSION "${PROJECT_VERSION}"
    NEEDS_WEB_BROWSER TRUE)

target_sources (kestrune-access-window PRIVATE
    "${CMAKE_SOURCE_DIR}/manager/app/Main.cpp"
    "${CMAKE_SOURCE_DIR}/manager/app/WindowIcon.cpp")

target_link_libraries (kestrune-access-window PRIVATE kestrune_window kestrune_web_assets kestrune_icons kestrune_warnings)

set_target_properties (kestrune-access-window PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/${KESTRUNE_WINDOW_PROGRAM_DIR}"
    OUTPUT_NAME "kestrune-access-window")

add_executable (kestrune-access "${CMAKE_SOURCE_DIR}/manager/app/cli/Main.cpp")

target_link_libraries (kestrune-access PRIVATE kestrune_core kestrune_warnings)

set_target_properties (kestrune-access PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/${KESTRUNE_COMMAND_PROGRAM_DIR}"
    OUTPUT_NAME "kestrune-access"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

# Building the program builds both, and leaves build/kestrune-access pointing at it.
add_dependencies (kestrune-access kestrune-access-window)
add_custom_command (TARGET kestrune-access POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E create_symlink "${KESTRUNE_COMMAND_PROGRAM_DIR}/kestrune-access" "${CMAKE_BINARY_DIR}/kestrune-access"
    VERBATIM)

foreach (program kestrune-access kestrune-access-window)
    # The global offset table read-only from the start (Debian's bindnow hardening).
    target_link_options (${program} PRIVATE "LINKER:-z,now")
endforeach()

# Only the libraries the command-line program calls are loaded at its start,
# and the C++ runtime is part of it: resolving libstdc++'s symbols was a third
# of its start-up (about 0.8 ms of `--version`). It loads no C++ library
# (libcurl, libsecret and what they load are C), so no second runtime meets it.
target_link_options (kestrune-access PRIVATE "LINKER:--as-needed" -static-libstdc++ -static-libgcc)
