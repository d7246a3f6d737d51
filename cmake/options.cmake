if (NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set (CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

# The account server every copy of the program talks to. Fixed at build time:
# the program reads no setting for it at run time.
set (KESTRUNE_ACCOUNT_SERVER "http://127.0.0.1:8787" CACHE STRING
     "Base address of the account server, without a trailing slash")

# The web pages of the account screen's two subscription buttons.
set (KESTRUNE_MANAGE_SUBSCRIPTION_PAGE "https://kestrune.com/account/subscription" CACHE STRING
     "Web page where a subscriber manages the subscription")
set (KESTRUNE_SUBSCRIPTION_PAGE "https://kestrune.com/subscription" CACHE STRING
     "Web page that presents the subscription")

# The window shows the page in a web view; the Windows edition has none yet
# (JUCE's WebView2 view is not built with MinGW here), so its window shows a
# notice and the command line does the work.
if (WIN32)
    set (kestrune_web_view_default OFF)
else()
    set (kestrune_web_view_default ON)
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
