enable_testing()
include (GoogleTest)

# The tests sign as the publisher with the build tree's test key, which the
# program under test has built in; the demo servers they start sign with it too.
set (kestrune_test_key_environment
    "KESTRUNE_TEST_PUBLISHER_KEY=${KESTRUNE_TEST_PUBLISHER_KEY}"
    "KESTRUNE_DEMO_PUBLISHER_KEY=${KESTRUNE_TEST_PUBLISHER_KEY}")

# Every folder below tests/ that has a CMakeLists.txt adds its own tests; the
# Windows edition has one folder of its own, tests/windows/, run under Wine,
# and the tests' VST3 host of tests/vst3/.
if (WIN32)
    set (kestrune_test_folders "${CMAKE_SOURCE_DIR}/tests/windows/CMakeLists.txt" "${CMAKE_SOURCE_DIR}/tests/vst3/CMakeLists.txt")
else()
    file (GLOB kestrune_test_folders CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/*/CMakeLists.txt")
    list (REMOVE_ITEM kestrune_test_folders "${CMAKE_SOURCE_DIR}/tests/windows/CMakeLists.txt")
endif()
foreach (listFile IN LISTS kestrune_test_folders)
    get_filename_component (folder "${listFile}" DIRECTORY)
    get_filename_component (name "${folder}" NAME)
    add_subdirectory ("${folder}" "${CMAKE_BINARY_DIR}/tests/${name}")
endforeach()
