find_package (Threads REQUIRED)

if (WIN32)
    # The Windows edition: the system libraries are Windows' own (WinHTTP,
    # BCrypt, DPAPI, the shell); JUCE's image and compression libraries come
    # from the prefix that scripts/fetch-mingw.sh cross-builds.
    foreach (lib png16 jpeg z)
        find_library (KESTRUNE_MINGW_${lib} NAMES lib${lib}.a PATHS "${KESTRUNE_MINGW_PREFIX}/lib" NO_DEFAULT_PATH REQUIRED)
    endforeach()
    add_library (kestrune_image_libs INTERFACE)
    target_include_directories (kestrune_image_libs INTERFACE "${KESTRUNE_MINGW_PREFIX}/include")
    target_link_libraries (kestrune_image_libs INTERFACE ${KESTRUNE_MINGW_png16} ${KESTRUNE_MINGW_jpeg} ${KESTRUNE_MINGW_z})

    # GoogleTest from Debian's source, built with the cross compiler.
    set (INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set (BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory (/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
    return()
endif()

find_package (PkgConfig REQUIRED)
find_package (X11 REQUIRED)

pkg_check_modules (SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules (LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules (OPENSSL REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules (SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules (CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules (ATK_BRIDGE REQUIRED IMPORTED_TARGET atk-bridge-2.0 atk)

# Debian's JUCE source leaves out its bundled image and compression libraries.
pkg_check_modules (JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
add_library (kestrune_image_libs INTERFACE)
target_link_libraries (kestrune_image_libs INTERFACE PkgConfig::JUCE_SYSTEM_LIBS)

find_package (SQLiteCpp REQUIRED)
find_package (nlohmann_json 3.10 REQUIRED)
pkg_check_modules (HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package (GTest REQUIRED)
