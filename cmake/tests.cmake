enable_testing()
include (GoogleTest)

# The tests sign as the publisher with the build tree's test key, which the
# program under test has built in; the demo servers they start sign with it too.
set (kestrune_test_key_environment
    "KESTRUNE_TEST_PUBLISHER_KEY=${KESTRUNE_TEST_PUBLISHER_KEY}"
    "KESTRUNE_DEMO_PUBLISHER_KEY=${KESTRUNE_TEST_PUBLISHER_KEY}")

# Every folder below tests/ that has a CMakeLists.txt adds its own tests.
file (GLOB kestrune_test_folders CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/*/CMakeLists.txt")
foreach (listFile IN LISTS kestrune_test_folders)
    get_filename_component (folder "${listFile}" DIRECTORY)
    get_filename_component (name "${folder}" NAME)
    add_subdirectory ("${folder}" "${CMAKE_BINARY_DIR}/tests/${name}")
endforeach()
