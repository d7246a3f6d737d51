if (NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set (CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

# The account server every copy of the program talks to. Fixed at build time:
# the program reads no setting for it at run time.
set (KESTRUNE_ACCOUNT_SERVER "http://127.0.0.1:8787" CACHE STRING
     "Base address of the account server, without a trailing slash")

# The publisher's Ed25519 public keys (64 hexadecimal digits each; two while a
# key is replaced), built in like the server address: see publisher_keys.cmake.
set (KESTRUNE_PUBLISHER_KEYS "" CACHE STRING
     "The publisher's public keys, one or two, separated by ';' (empty: the build tree's test keys, not for a release)")

# The web pages of the account screen's two subscription buttons.
set (KESTRUNE_MANAGE_SUBSCRIPTION_PAGE "https://kestrune.com/account/subscription" CACHE STRING
     "Web page where a subscriber manages the subscription")
set (KESTRUNE_SUBSCRIPTION_PAGE "https://kestrune.com/subscription" CACHE STRING
     "Web page that presents the subscription")

# The window shows the page in a web view: WebKitGTK on Linux, WebView2 on
# Windows (where it needs the SDK that scripts/fetch-webview2.sh restores).
# Without one the window shows a notice and the command line does the work.
set (kestrune_web_view_default ON)
if (WIN32 AND NOT EXISTS "${CMAKE_BINARY_DIR}/deps/webview2/include/WebView2.h")
    set (kestrune_web_view_default OFF)
endif()
option (KESTRUNE_WEB_VIEW "Build the window's page in a web view" ${kestrune_web_view_default})

# Every build makes a Debian package; a release build is one whose package goes
# to people, so it must talk to its server over TLS.
option (KESTRUNE_RELEASE "Configure a release build" OFF)

# Who answers for the Debian package: its Maintainer field and contact.
set (KESTRUNE_MAINTAINER "Kestrune Audio <packages@kestrune.com>" CACHE STRING
     "Maintainer of the Debian package, as \"Name <address>\"")

string (REGEX REPLACE "/+$" "" KESTRUNE_ACCOUNT_SERVER "${KESTRUNE_ACCOUNT_SERVER}")
if (KESTRUNE_RELEASE AND NOT KESTRUNE_ACCOUNT_SERVER MATCHES "^https://[^/]+")
    message (FATAL_ERROR "A release needs an https account server address, "
                         "not \"${KESTRUNE_ACCOUNT_SERVER}\" (set KESTRUNE_ACCOUNT_SERVER)")
endif()
if (NOT KESTRUNE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
    message (FATAL_ERROR "KESTRUNE_MAINTAINER must read \"Name <address>\", not \"${KESTRUNE_MAINTAINER}\"")
endif()

set (CMAKE_EXPORT_COMPILE_COMMANDS ON)
