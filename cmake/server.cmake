add_subdirectory ("${CMAKE_SOURCE_DIR}/server" "${CMAKE_BINARY_DIR}/server")
