# The page is staged in build/web (sources from manager/web, fonts from npm,
# pictures and the logo from the art generator) and compiled into the program
# as the embedded file table.
set (KESTRUNE_WEB_STAGE "${CMAKE_BINARY_DIR}/web")
set (KESTRUNE_ICON_DIR "${CMAKE_BINARY_DIR}/icons")
set (KESTRUNE_FONT_SOURCE "${CMAKE_SOURCE_DIR}/node_modules/@ibm/plex-sans/fonts/complete/woff2")

# Scripts the page takes from npm, staged beside its own: morphdom, which
# brings the drawn page to the new markup while leaving alone what did not change.
set (KESTRUNE_PAGE_LIBRARIES "${CMAKE_SOURCE_DIR}/node_modules/morphdom/dist/morphdom-umd.min.js")

if (NOT EXISTS "${KESTRUNE_FONT_SOURCE}/IBMPlexSans-Regular.woff2")
    message (FATAL_ERROR "The page fonts are missing: run scripts/setup.sh first")
endif()
foreach (library IN LISTS KESTRUNE_PAGE_LIBRARIES)
    if (NOT EXISTS "${library}")
        message (FATAL_ERROR "A script of the page is missing (${library}): run scripts/setup.sh first")
    endif()
endforeach()

# The art generator runs at build time, so a cross build (the Windows edition)
# runs the one of the native build tree, which scripts/build.sh makes first.
if (CMAKE_CROSSCOMPILING)
    set (KESTRUNE_HOST_BUILD "${CMAKE_SOURCE_DIR}/build" CACHE PATH "Native build tree whose tools run at build time")
    set (kestrune_artgen "${KESTRUNE_HOST_BUILD}/tools/artgen/kestrune-artgen")
else()
    add_subdirectory ("${CMAKE_SOURCE_DIR}/tools/artgen" "${CMAKE_BINARY_DIR}/tools/artgen")
    set (kestrune_artgen kestrune-artgen)
endif()

set (kestrune_plugin_ids kestrune-summit kestrune-tilt kestrune-lane kestrune-press
                         bolvar-chant bolvar-clamp bolvar-hall bolvar-echo quillon-stack)
set (kestrune_art_outputs "${KESTRUNE_WEB_STAGE}/img/assinatura.svg")
foreach (id IN LISTS kestrune_plugin_ids)
    list (APPEND kestrune_art_outputs "${KESTRUNE_WEB_STAGE}/img/thumb-${id}.jpg"
                                      "${KESTRUNE_WEB_STAGE}/img/vitrine-${id}.jpg")
endforeach()
set (kestrune_icon_outputs)
foreach (size 16 32 48 256)
    list (APPEND kestrune_icon_outputs "${KESTRUNE_ICON_DIR}/icon-${size}.png")
endforeach()

add_custom_command (
    OUTPUT ${kestrune_art_outputs} ${kestrune_icon_outputs}
    COMMAND "${kestrune_artgen}" "${KESTRUNE_WEB_STAGE}/img" "${KESTRUNE_ICON_DIR}" "${KESTRUNE_FONT_SOURCE}"
    DEPENDS "${kestrune_artgen}"
    COMMENT "Drawing the logo, the plugin pictures and the icons"
    VERBATIM)

# The page's embedded file table, for a window with the web view.
if (KESTRUNE_WEB_VIEW)
    file (GLOB kestrune_page_sources CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/manager/web/*.html"
        "${CMAKE_SOURCE_DIR}/manager/web/*.css"
        "${CMAKE_SOURCE_DIR}/manager/web/*.js")
    list (APPEND kestrune_page_sources ${KESTRUNE_PAGE_LIBRARIES})
    set (kestrune_font_files "${KESTRUNE_FONT_SOURCE}/IBMPlexSans-Regular.woff2"
                             "${KESTRUNE_FONT_SOURCE}/IBMPlexSans-SemiBold.woff2")

    set (kestrune_embedded_cpp "${CMAKE_BINARY_DIR}/generated/EmbeddedFiles.cpp")

    add_custom_command (
        OUTPUT "${kestrune_embedded_cpp}"
        COMMAND "${CMAKE_COMMAND}"
                -D "PAGE_FILES=${kestrune_page_sources}"
                -D "FONT_FILES=${kestrune_font_files}"
                -D "STAGE=${KESTRUNE_WEB_STAGE}"
                -D "OUTPUT=${kestrune_embedded_cpp}"
                -P "${CMAKE_SOURCE_DIR}/cmake/scripts/embed_web.cmake"
        DEPENDS ${kestrune_page_sources} ${kestrune_font_files} ${kestrune_art_outputs}
                "${CMAKE_SOURCE_DIR}/cmake/scripts/embed_web.cmake"
        COMMENT "Staging the page and generating the embedded file table"
        VERBATIM)

    add_library (kestrune_web_assets STATIC "${kestrune_embedded_cpp}")
    target_include_directories (kestrune_web_assets PUBLIC "${CMAKE_SOURCE_DIR}/manager/app")
endif()

# Window icons, embedded with JUCE's binary data tool.
juce_add_binary_data (kestrune_icons NAMESPACE IconData HEADER_NAME IconData.h SOURCES ${kestrune_icon_outputs})
