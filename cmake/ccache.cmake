find_program (CCACHE_PROGRAM ccache)
if (CCACHE_PROGRAM)
    set (CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set (CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    # Paths below the repository are hashed relative to it, so several build
    # trees share one cache.
    set (ENV{CCACHE_BASEDIR} "${CMAKE_SOURCE_DIR}")
endif()
