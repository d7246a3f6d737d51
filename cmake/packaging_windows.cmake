# The Windows installers, made by every Windows build from packaging/windows/:
# build-windows/KestruneAccessSetup-<version>.exe (NSIS, for people) and
# build-windows/KestruneAccess-<version>.msi (wixl, for managed deployment).
# Both are unsigned; README.md says how a release is signed.
find_program (KESTRUNE_MAKENSIS makensis REQUIRED)
find_program (KESTRUNE_WIXL wixl REQUIRED)

set (kestrune_windows_packaging "${CMAKE_SOURCE_DIR}/packaging/windows")
set (KESTRUNE_LICENCES "${CMAKE_SOURCE_DIR}/packaging/linux/copyright")

# kestrune_windows_installers (VERSION <v> FOLDER <dir> TARGET <name>): both
# installers of the program built here, stamped with version <v>. The tests make
# an older pair the same way, to upgrade from.
function (kestrune_windows_installers)
    cmake_parse_arguments (arg "" "VERSION;FOLDER;TARGET" "" ${ARGN})
    set (setup "${arg_FOLDER}/KestruneAccessSetup-${arg_VERSION}.exe")
    set (msi "${arg_FOLDER}/KestruneAccess-${arg_VERSION}.msi")
    set (loader_define)
    set (loader_depends)
    if (KESTRUNE_WEBVIEW2_LOADER)
        set (loader_define "-DLOADER=${KESTRUNE_WEBVIEW2_LOADER}" "-DLOADER_LICENCE=${KESTRUNE_WEBVIEW2_LICENCE}")
        set (loader_depends "${KESTRUNE_WEBVIEW2_LOADER}" "${KESTRUNE_WEBVIEW2_LICENCE}")
    endif()

    add_custom_command (
        OUTPUT "${setup}"
        COMMAND "${KESTRUNE_MAKENSIS}" -V2 -WX -NOCD
                "-DVERSION=${arg_VERSION}" "-DPROGRAM=$<TARGET_FILE:kestrune-access>" "-DICON=${KESTRUNE_ICO}"
                "-DLICENCES=${KESTRUNE_LICENCES}" "-DOUTFILE=${setup}" ${loader_define}
                "${kestrune_windows_packaging}/installer.nsi"
        DEPENDS kestrune-access "${kestrune_windows_packaging}/installer.nsi" "${KESTRUNE_ICO}" "${KESTRUNE_LICENCES}" ${loader_depends}
        WORKING_DIRECTORY "${arg_FOLDER}"
        COMMENT "Making ${setup}"
        VERBATIM)

    # wixl takes its files by names relative to the source: they are staged
    # beside a copy of it.
    set (stage "${arg_FOLDER}/msi-${arg_VERSION}")
    file (MAKE_DIRECTORY "${stage}")
    set (loader_define)
    set (loader_copy)
    if (KESTRUNE_WEBVIEW2_LOADER)
        set (loader_define -D Loader=1)
        set (loader_copy COMMAND "${CMAKE_COMMAND}" -E copy "${KESTRUNE_WEBVIEW2_LOADER}" "${stage}/WebView2Loader.dll"
                         COMMAND "${CMAKE_COMMAND}" -E copy "${KESTRUNE_WEBVIEW2_LICENCE}" "${stage}/WebView2Loader.txt")
    endif()
    add_custom_command (
        OUTPUT "${msi}"
        COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:kestrune-access>" "${stage}/kestrune-access.exe"
        COMMAND "${CMAKE_COMMAND}" -E copy "${KESTRUNE_ICO}" "${stage}/kestrune-access.ico"
        COMMAND "${CMAKE_COMMAND}" -E copy "${KESTRUNE_LICENCES}" "${stage}/licences.txt"
        COMMAND "${CMAKE_COMMAND}" -E copy "${kestrune_windows_packaging}/kestrune-access.wxs" "${stage}/kestrune-access.wxs"
        ${loader_copy}
        COMMAND "${KESTRUNE_WIXL}" --arch x64 -o "${msi}" -D "Version=${arg_VERSION}" ${loader_define} kestrune-access.wxs
        DEPENDS kestrune-access "${kestrune_windows_packaging}/kestrune-access.wxs" "${KESTRUNE_ICO}" "${KESTRUNE_LICENCES}" ${loader_depends}
        WORKING_DIRECTORY "${stage}"
        COMMENT "Making ${msi}"
        VERBATIM)
    add_custom_target (${arg_TARGET} ALL DEPENDS "${setup}" "${msi}")
    set (${arg_TARGET}_SETUP "${setup}" PARENT_SCOPE)
    set (${arg_TARGET}_MSI "${msi}" PARENT_SCOPE)
endfunction()

kestrune_windows_installers (VERSION "${PROJECT_VERSION}" FOLDER "${CMAKE_BINARY_DIR}" TARGET kestrune_installers)
set (KESTRUNE_SETUP "${kestrune_installers_SETUP}")
set (KESTRUNE_MSI "${kestrune_installers_MSI}")
