# The account server is a Linux program. The Windows build makes only the demo
# plugins as Windows modules (build-windows/server/plugins/<plugin id>.dll),
# which the Linux server publishes in its Windows archives.
if (WIN32)
    set (KESTRUNE_DEMO_PLUGIN_DIR "${CMAKE_BINARY_DIR}/server/plugins")
    add_subdirectory ("${CMAKE_SOURCE_DIR}/server/plugin" "${CMAKE_BINARY_DIR}/server/plugin")
    return()
endif()

add_subdirectory ("${CMAKE_SOURCE_DIR}/server" "${CMAKE_BINARY_DIR}/server")
