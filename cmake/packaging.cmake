include (GNUInstallDirs)

# What a machine gets is the install component "program": `cmake --install`
# puts it below CMAKE_INSTALL_PREFIX, the Debian package below /usr.
set (kestrune_linux "${CMAKE_SOURCE_DIR}/packaging/linux")
set (kestrune_staged "${CMAKE_BINARY_DIR}/packaging")
file (MAKE_DIRECTORY "${kestrune_staged}")

# The command-line program on PATH; the window's program and the web view's
# host in the package's own folder below lib, where the first finds the window's
# program and that one its host: the two folders are fixed, since each program
# finds the other by the way from its own (cmake/core.cmake).
install (TARGETS kestrune-access RUNTIME DESTINATION "${KESTRUNE_COMMAND_PROGRAM_DIR}" COMPONENT program)
install (TARGETS kestrune-access-window kestrune-webview-host RUNTIME DESTINATION "${KESTRUNE_WINDOW_PROGRAM_DIR}" COMPONENT program)

# Stripped the way Debian strips programs (the package is always stripped).
string (CONFIGURE [[
    if (CMAKE_INSTALL_DO_STRIP)
        # (A loop variable named like the component would turn the later components' checks.)
        foreach (kestrune_stripped "@KESTRUNE_COMMAND_PROGRAM_DIR@/kestrune-access" "@KESTRUNE_WINDOW_PROGRAM_DIR@/kestrune-access-window"
                                   "@KESTRUNE_WINDOW_PROGRAM_DIR@/kestrune-webview-host")
            execute_process (COMMAND "@CMAKE_STRIP@" --remove-section=.comment --remove-section=.note --strip-unneeded
                                     "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${kestrune_stripped}"
                             COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()
]] kestrune_strip_program @ONLY)
install (CODE "${kestrune_strip_program}" COMPONENT program)

# The polkit action that lets the program start its install helper as root,
# pointed at the program where this install puts it. The prefix is known only
# when installing (`cmake --install --prefix`, or /usr for the package).
string (CONFIGURE [[
    file (READ "@kestrune_linux@/com.kestrune.access.policy" text)
    string (REPLACE "/usr/bin/kestrune-access" "${CMAKE_INSTALL_PREFIX}/@KESTRUNE_COMMAND_PROGRAM_DIR@/kestrune-access" text "${text}")
    file (WRITE "@kestrune_staged@/policy/com.kestrune.access.policy" "${text}")
    file (INSTALL "@kestrune_staged@/policy/com.kestrune.access.policy"
          DESTINATION "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DATADIR@/polkit-1/actions")
]] kestrune_install_policy @ONLY)
install (CODE "${kestrune_install_policy}" COMPONENT program)

install (FILES "${kestrune_linux}/kestrune-access.desktop"
         DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT program)
install (FILES "${kestrune_linux}/com.kestrune.access.metainfo.xml"
         DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo" COMPONENT program)

foreach (size 16 32 48 256)
    install (FILES "${KESTRUNE_ICON_DIR}/icon-${size}.png"
             DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
             RENAME "kestrune-access.png" COMPONENT program)
endforeach()

# The manual page and the changelog, compressed the way Debian keeps them.
set (kestrune_compressed)
foreach (source kestrune-access.1 changelog)
    add_custom_command (
        OUTPUT "${kestrune_staged}/${source}.gz"
        COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh "${kestrune_linux}/${source}" "${kestrune_staged}/${source}.gz"
        DEPENDS "${kestrune_linux}/${source}"
        VERBATIM)
    list (APPEND kestrune_compressed "${kestrune_staged}/${source}.gz")
endforeach()

install (FILES "${kestrune_staged}/kestrune-access.1.gz"
         DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT program)
install (FILES "${kestrune_linux}/copyright" "${kestrune_staged}/changelog.gz"
         DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/kestrune-access" COMPONENT program)

# The Debian package, made by every build: build/kestrune-access_<version>_<arch>.deb.
set (CPACK_PACKAGE_NAME "kestrune-access")
set (CPACK_PACKAGE_VENDOR "Kestrune Audio")
set (CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "plugin manager for the Kestrune Audio VST3 plugins")
string (JOIN "\n" kestrune_description
    "Kestrune Access installs and updates the nine VST3 plugins of Kestrune Audio."
    "After signing in with the e-mail address of an account, it shows every plugin"
    "of the account grouped by product line with the version installed on this"
    "computer, installs one plugin or updates all of them, opens the product"
    "manuals and shows the subscription and the purchases, in Brazilian Portuguese"
    "or English."
    ""
    "Downloads are checked by their SHA-256 digest. Plugins go to the system VST3"
    "folder /usr/local/lib/vst3, where the common Linux hosts find them; each"
    "install asks for an administrator's password through polkit.")
if (NOT KESTRUNE_RELEASE)
    string (APPEND kestrune_description "\n\nA development build, for the account server at ${KESTRUNE_ACCOUNT_SERVER}.")
endif()
set (CPACK_PACKAGE_DESCRIPTION "${kestrune_description}")
set (CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTRUNE_MAINTAINER}")
set (CPACK_DEBIAN_PACKAGE_SECTION "sound")
set (CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set (CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kestrune.com")
# The libraries the programs link, found by dpkg-shlibdeps, and what they load
# or start at run time: the web view engine, libcurl (loaded at the first
# request), the Secret Service's library (loaded when a session bus answers),
# the elevation prompt, the opener.
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set (CPACK_DEBIAN_PACKAGE_DEPENDS "libwebkit2gtk-4.1-0, libcurl4, libsecret-1-0, pkexec, xdg-utils")
set (CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${kestrune_linux}/postrm")
set (CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set (CPACK_DEBIAN_COMPRESSION_TYPE xz)
set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_STRIP_FILES ON)
set (CPACK_SET_DESTDIR ON)
set (CPACK_INSTALL_PREFIX "/usr")
set (CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};KestruneAccess;program;/")
set (CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
set (CPACK_OUTPUT_CONFIG_FILE "${CMAKE_BINARY_DIR}/CPackConfig.cmake")
include (CPack)

execute_process (COMMAND dpkg --print-architecture OUTPUT_VARIABLE kestrune_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
set (KESTRUNE_DEB "${CMAKE_BINARY_DIR}/kestrune-access_${PROJECT_VERSION}_${kestrune_deb_arch}.deb")

add_custom_command (
    OUTPUT "${KESTRUNE_DEB}"
    COMMAND "${CMAKE_CPACK_COMMAND}" -G DEB --config "${CMAKE_BINARY_DIR}/CPackConfig.cmake"
    DEPENDS kestrune-access kestrune-access-window kestrune-webview-host ${kestrune_compressed}
            "${kestrune_linux}/com.kestrune.access.policy" "${kestrune_linux}/kestrune-access.desktop"
            "${kestrune_linux}/com.kestrune.access.metainfo.xml" "${kestrune_linux}/copyright"
            "${kestrune_linux}/postrm" "${CMAKE_BINARY_DIR}/CPackConfig.cmake" "${CMAKE_BINARY_DIR}/cmake_install.cmake"
            "${KESTRUNE_ICON_DIR}/icon-16.png" "${KESTRUNE_ICON_DIR}/icon-256.png"
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
    COMMENT "Making the Debian package"
    VERBATIM)
add_custom_target (kestrune_deb ALL DEPENDS "${KESTRUNE_DEB}")
