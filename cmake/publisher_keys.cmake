# The publisher's public keys, built into the program: every plugin archive and
# manual must carry an Ed25519 signature by one of them. One key, or two while a
# key is being replaced. A release names its keys (KESTRUNE_PUBLISHER_KEYS);
# another build without them trusts a pair of test keys made once in the build
# tree (publisher-keys/), which the tests sign with. Keys are never read at run time.
set (KESTRUNE_TEST_KEYS_DIR "${CMAKE_BINARY_DIR}/publisher-keys")

foreach (name IN ITEMS test-a test-b)
    if (NOT EXISTS "${KESTRUNE_TEST_KEYS_DIR}/${name}.pub")
        execute_process (COMMAND "${CMAKE_COMMAND}" -DFOLDER=${KESTRUNE_TEST_KEYS_DIR} -DNAME=${name}
                                 -P "${CMAKE_SOURCE_DIR}/cmake/scripts/make_key_pair.cmake"
                         RESULT_VARIABLE made)
        if (NOT made EQUAL 0)
            message (FATAL_ERROR "Could not make the test key pair ${name}")
        endif()
    endif()
endforeach()

file (READ "${KESTRUNE_TEST_KEYS_DIR}/test-a.pub" kestrune_test_key_a)
file (READ "${KESTRUNE_TEST_KEYS_DIR}/test-b.pub" kestrune_test_key_b)
string (STRIP "${kestrune_test_key_a}" kestrune_test_key_a)
string (STRIP "${kestrune_test_key_b}" kestrune_test_key_b)

# What the tests sign with, and the key the demo server of a test uses.
set (KESTRUNE_TEST_PUBLISHER_KEY "${KESTRUNE_TEST_KEYS_DIR}/test-a.key")
set (KESTRUNE_TEST_PUBLISHER_KEY_B "${KESTRUNE_TEST_KEYS_DIR}/test-b.key")

if (KESTRUNE_PUBLISHER_KEYS STREQUAL "")
    if (KESTRUNE_RELEASE)
        message (FATAL_ERROR "A release needs the publisher's public keys (set KESTRUNE_PUBLISHER_KEYS)")
    endif()
    set (kestrune_publisher_keys "${kestrune_test_key_a};${kestrune_test_key_b}")
else()
    set (kestrune_publisher_keys "${KESTRUNE_PUBLISHER_KEYS}")
endif()

list (LENGTH kestrune_publisher_keys kestrune_key_count)
if (kestrune_key_count GREATER 2)
    message (FATAL_ERROR "KESTRUNE_PUBLISHER_KEYS holds one or two keys, not ${kestrune_key_count}")
endif()

set (kestrune_key_rows "")
foreach (key IN LISTS kestrune_publisher_keys)
    string (TOLOWER "${key}" key)
    if (NOT key MATCHES "^[0-9a-f]+$")
        message (FATAL_ERROR "A publisher key is 64 hexadecimal digits, not \"${key}\"")
    endif()
    string (LENGTH "${key}" key_length)
    if (NOT key_length EQUAL 64)
        message (FATAL_ERROR "A publisher key is 64 hexadecimal digits, not \"${key}\"")
    endif()
    if (KESTRUNE_RELEASE AND (key STREQUAL kestrune_test_key_a OR key STREQUAL kestrune_test_key_b))
        message (FATAL_ERROR "A release cannot trust the build tree's test keys")
    endif()
    string (APPEND kestrune_key_rows "    \"${key}\",\n")
endforeach()

set (KESTRUNE_PUBLISHER_KEYS_CPP "${CMAKE_BINARY_DIR}/generated/PublisherKeys.cpp")
configure_file ("${CMAKE_SOURCE_DIR}/cmake/scripts/PublisherKeys.cpp.in" "${KESTRUNE_PUBLISHER_KEYS_CPP}" @ONLY)
