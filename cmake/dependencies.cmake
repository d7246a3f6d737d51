find_package (PkgConfig REQUIRED)
find_package (Threads REQUIRED)
find_package (X11 REQUIRED)

pkg_check_modules (SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules (LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules (OPENSSL REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules (SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules (CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules (ATK_BRIDGE REQUIRED IMPORTED_TARGET atk-bridge-2.0 atk)

# Debian's JUCE source leaves out its bundled image and compression libraries.
pkg_check_modules (JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)

find_package (SQLiteCpp REQUIRED)
find_package (nlohmann_json 3.10 REQUIRED)
pkg_check_modules (HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package (GTest REQUIRED)
