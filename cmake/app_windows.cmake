# kestrune-access.exe: a GUI-subsystem program with its icon, version
# information and manifest (packaging/windows/).
set (kestrune_windows "${CMAKE_SOURCE_DIR}/packaging/windows")
set (KESTRUNE_ICO "${CMAKE_BINARY_DIR}/generated/kestrune-access.ico")
set (KESTRUNE_MANIFEST "${CMAKE_BINARY_DIR}/generated/kestrune-access.manifest")
set (KESTRUNE_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set (KESTRUNE_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
configure_file ("${kestrune_windows}/kestrune-access.manifest" "${KESTRUNE_MANIFEST}" @ONLY)
configure_file ("${kestrune_windows}/kestrune-access.rc.in" "${CMAKE_BINARY_DIR}/generated/kestrune-access.rc" @ONLY)

add_custom_command (
    OUTPUT "${KESTRUNE_ICO}"
    COMMAND "${KESTRUNE_NODE}" "${CMAKE_SOURCE_DIR}/cmake/scripts/make_ico.mjs" "${KESTRUNE_ICO}" ${kestrune_icon_outputs}
    DEPENDS ${kestrune_icon_outputs} "${CMAKE_SOURCE_DIR}/cmake/scripts/make_ico.mjs"
    COMMENT "Making the program's icon file"
    VERBATIM)
set_source_files_properties ("${CMAKE_BINARY_DIR}/generated/kestrune-access.rc" PROPERTIES
    OBJECT_DEPENDS "${KESTRUNE_ICO};${KESTRUNE_MANIFEST}")

add_executable (kestrune-access WIN32
    "${CMAKE_SOURCE_DIR}/manager/app/Main.cpp"
    "${CMAKE_SOURCE_DIR}/manager/app/WindowIcon.cpp"
    "${CMAKE_BINARY_DIR}/generated/kestrune-access.rc")

target_link_libraries (kestrune-access PRIVATE kestrune_window kestrune_icons kestrune_warnings)
if (KESTRUNE_WEB_VIEW)
    target_link_libraries (kestrune-access PRIVATE kestrune_web_assets)
endif()

set_target_properties (kestrune-access PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}"
    OUTPUT_NAME "kestrune-access")

# Microsoft's loader is loaded from beside the program.
if (KESTRUNE_WEBVIEW2_LOADER)
    add_custom_command (TARGET kestrune-access POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${KESTRUNE_WEBVIEW2_LOADER}" "${CMAKE_BINARY_DIR}/WebView2Loader.dll"
        VERBATIM)
endif()
