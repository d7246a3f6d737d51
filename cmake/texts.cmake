# The page's text table (manager/web/app.js) as a native table, generated at
# build time, so that the command line speaks the window's words without a
# second copy of them.
find_program (KESTRUNE_NODE node REQUIRED)

set (KESTRUNE_PAGE_TEXTS_CPP "${CMAKE_BINARY_DIR}/generated/PageTextRows.cpp")

add_custom_command (
    OUTPUT "${KESTRUNE_PAGE_TEXTS_CPP}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/generated"
    COMMAND "${KESTRUNE_NODE}" "${CMAKE_SOURCE_DIR}/cmake/scripts/page_texts.mjs"
            "${CMAKE_SOURCE_DIR}/manager/web/app.js" "${KESTRUNE_PAGE_TEXTS_CPP}"
    DEPENDS "${CMAKE_SOURCE_DIR}/manager/web/app.js" "${CMAKE_SOURCE_DIR}/cmake/scripts/page_texts.mjs"
    COMMENT "Reading the page's texts for the command line"
    VERBATIM)
