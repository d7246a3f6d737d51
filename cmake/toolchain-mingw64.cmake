# Cross toolchain for the Windows edition: Debian's mingw-w64 GCC with posix
# threads, against the newer mingw-w64 headers and import libraries that
# scripts/fetch-mingw.sh unpacks (Debian 12's lack what JUCE's graphics need).
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (KESTRUNE_MINGW_TRIPLE x86_64-w64-mingw32)
set (CMAKE_C_COMPILER   ${KESTRUNE_MINGW_TRIPLE}-gcc-posix)
set (CMAKE_CXX_COMPILER ${KESTRUNE_MINGW_TRIPLE}-g++-posix)
set (CMAKE_RC_COMPILER  ${KESTRUNE_MINGW_TRIPLE}-windres)
set (CMAKE_AR           ${KESTRUNE_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set (CMAKE_RANLIB       ${KESTRUNE_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# The unpacked headers and libraries (mingw-w64 12) and the image libraries
# cross-built beside them. Both live in the Windows build tree's deps folder.
get_filename_component (_kestrune_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set (KESTRUNE_MINGW_DEPS "${_kestrune_root}/build-windows/deps" CACHE PATH "Fetched mingw-w64 headers and libraries")
set (KESTRUNE_MINGW_SYSROOT "${KESTRUNE_MINGW_DEPS}/mingw-w64/usr/${KESTRUNE_MINGW_TRIPLE}")
set (KESTRUNE_MINGW_PREFIX  "${KESTRUNE_MINGW_DEPS}/prefix")

set (_gcc "/usr/lib/gcc/${KESTRUNE_MINGW_TRIPLE}/12-posix")
set (_c_includes "-nostdinc -isystem ${_gcc}/include -isystem ${_gcc}/include-fixed -isystem ${KESTRUNE_MINGW_SYSROOT}/include")
set (_cxx_includes "-nostdinc -isystem ${_gcc}/include/c++ -isystem ${_gcc}/include/c++/${KESTRUNE_MINGW_TRIPLE} -isystem ${_gcc}/include/c++/backward -isystem ${_gcc}/include -isystem ${_gcc}/include-fixed -isystem ${KESTRUNE_MINGW_SYSROOT}/include")

# Windows 11 22H2 interfaces (Direct2D device context 3, sprite batches).
set (_defines "-DNTDDI_VERSION=0x0A00000C -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE")

set (CMAKE_C_FLAGS_INIT   "${_c_includes} ${_defines}")
set (CMAKE_CXX_FLAGS_INIT "${_cxx_includes} ${_defines}")
set (CMAKE_RC_FLAGS_INIT  "-I${KESTRUNE_MINGW_SYSROOT}/include")

# Programs carry their C and C++ runtimes and winpthreads inside, so they run
# from any folder (and under Wine) with nothing beside them.
set (_link "-B${KESTRUNE_MINGW_SYSROOT}/lib/ -L${KESTRUNE_MINGW_SYSROOT}/lib -static-libgcc -static-libstdc++")
set (CMAKE_EXE_LINKER_FLAGS_INIT    "${_link} -static")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "${_link} -static")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "${_link} -static")

set (CMAKE_FIND_ROOT_PATH "${KESTRUNE_MINGW_PREFIX}" "${KESTRUNE_MINGW_SYSROOT}" "/usr/${KESTRUNE_MINGW_TRIPLE}")
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the Windows programs through Wine, in the run's prefix that
# tests/windows/wine-session.sh starts (see tests/windows/wine-run.sh).
set (CMAKE_CROSSCOMPILING_EMULATOR "${_kestrune_root}/tests/windows/wine-run.sh;${CMAKE_BINARY_DIR}/wine-session")
