if (WIN32)
    include (app_windows)
    return()
endif()

juce_add_gui_app (kestrune-access
    PRODUCT_NAME "kestrune-access"
    BUNDLE_ID "com.kestrune.access"
    COMPANY_NAME "Kestrune Audio"
    VERSION "${PROJECT_VERSION}"
    NEEDS_WEB_BROWSER TRUE
    NEEDS_CURL TRUE)

target_sources (kestrune-access PRIVATE
    "${CMAKE_SOURCE_DIR}/manager/app/Main.cpp"
    "${CMAKE_SOURCE_DIR}/manager/app/WindowIcon.cpp")

target_link_libraries (kestrune-access PRIVATE kestrune_core kestrune_web_assets kestrune_icons kestrune_warnings)

# The program lands at build/kestrune-access.
set_target_properties (kestrune-access PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}"
    OUTPUT_NAME "kestrune-access")

# The global offset table read-only from the start (Debian's bindnow hardening).
target_link_options (kestrune-access PRIVATE "LINKER:-z,now")
