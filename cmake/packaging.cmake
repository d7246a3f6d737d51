include (GNUInstallDirs)

install (TARGETS kestrune-access RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The polkit action that lets the program start its install helper as root.
file (GLOB kestrune_polkit_actions CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/packaging/linux/*.policy")
install (FILES ${kestrune_polkit_actions} DESTINATION "${CMAKE_INSTALL_DATADIR}/polkit-1/actions")
