set (CMAKE_CXX_STANDARD 20)
set (CMAKE_CXX_STANDARD_REQUIRED ON)
set (CMAKE_CXX_EXTENSIONS OFF)
set (CMAKE_POSITION_INDEPENDENT_CODE ON)

# Warnings for our own targets only (JUCE keeps its own flags).
add_library (kestrune_warnings INTERFACE)
target_compile_options (kestrune_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)
