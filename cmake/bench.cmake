# Benchmarks print figures; they are built with everything but never run by ctest.
file (GLOB kestrune_bench_folders CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/bench/*/CMakeLists.txt")
foreach (listFile IN LISTS kestrune_bench_folders)
    get_filename_component (folder "${listFile}" DIRECTORY)
    get_filename_component (name "${folder}" NAME)
    add_subdirectory ("${folder}" "${CMAKE_BINARY_DIR}/bench/${name}")
endforeach()
