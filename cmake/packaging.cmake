include (GNUInstallDirs)

install (TARGETS kestrune-access RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The polkit action that lets the program start its install helper as root,
# pointed at the program where this build installs it.
set (kestrune_program_path "${CMAKE_INSTALL_FULL_BINDIR}/kestrune-access")
file (GLOB kestrune_polkit_actions CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/packaging/linux/*.policy")
foreach (action IN LISTS kestrune_polkit_actions)
    get_filename_component (name "${action}" NAME)
    file (READ "${action}" text)
    string (REPLACE "/usr/bin/kestrune-access" "${kestrune_program_path}" text "${text}")
    file (GENERATE OUTPUT "${CMAKE_BINARY_DIR}/packaging/${name}" CONTENT "${text}")
    install (FILES "${CMAKE_BINARY_DIR}/packaging/${name}" DESTINATION "${CMAKE_INSTALL_DATADIR}/polkit-1/actions")
endforeach()

install (FILES "${CMAKE_SOURCE_DIR}/packaging/linux/kestrune-access.desktop"
         DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

foreach (size 16 32 48 256)
    install (FILES "${KESTRUNE_ICON_DIR}/icon-${size}.png"
             DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
             RENAME "kestrune-access.png")
endforeach()

# A Debian package of the program (cpack -G DEB in the build folder).
set (CPACK_PACKAGE_NAME "kestrune-access")
set (CPACK_PACKAGE_VENDOR "Kestrune Audio")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "Plugin manager for the Kestrune Audio plugins")
set (CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set (CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set (CPACK_DEBIAN_PACKAGE_MAINTAINER "Kestrune Audio")
set (CPACK_DEBIAN_PACKAGE_SECTION "sound")
set (CPACK_DEBIAN_PACKAGE_DEPENDS "libwebkit2gtk-4.1-0, libgtk-3-0, libsodium23, libsecret-1-0, libcurl4, pkexec, xdg-utils")
set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include (CPack)
