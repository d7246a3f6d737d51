if (NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set (CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

# The account server every copy of the program talks to. Fixed at build time:
# the program reads no setting for it at run time.
set (KESTRUNE_ACCOUNT_SERVER "http://127.0.0.1:8787" CACHE STRING
     "Base address of the account server, without a trailing slash")

# A packaged release must talk to its server over TLS.
option (KESTRUNE_PACKAGE "Configure a release package" OFF)

string (REGEX REPLACE "/+$" "" KESTRUNE_ACCOUNT_SERVER "${KESTRUNE_ACCOUNT_SERVER}")
if (KESTRUNE_PACKAGE AND NOT KESTRUNE_ACCOUNT_SERVER MATCHES "^https://[^/]+")
    message (FATAL_ERROR "A package needs an https account server address, "
                         "not \"${KESTRUNE_ACCOUNT_SERVER}\" (set KESTRUNE_ACCOUNT_SERVER)")
endif()

# A package installs below /usr, where its polkit action expects the program.
if (KESTRUNE_PACKAGE)
    set (CMAKE_INSTALL_PREFIX "/usr" CACHE PATH "Install prefix" FORCE)
endif()

set (CMAKE_EXPORT_COMPILE_COMMANDS ON)
