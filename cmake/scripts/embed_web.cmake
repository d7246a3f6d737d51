# Copies the page into the stage folder and writes the embedded file table:
# identifiers, names, a lookup by a 31-multiplier hash of the identifier, and
# the bytes themselves, pulled in by the assembler from the staged files.
cmake_minimum_required (VERSION 3.22)

foreach (file IN LISTS PAGE_FILES)
    file (COPY "${file}" DESTINATION "${STAGE}")
endforeach()
foreach (file IN LISTS FONT_FILES)
    file (COPY "${file}" DESTINATION "${STAGE}/fonts")
endforeach()

file (GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE "${STAGE}" "${STAGE}/*")
list (SORT staged)

set (identifiers "")
set (names "")
set (blobs "")
set (cases "")
set (seen_hashes "")
set (index 0)

foreach (relative IN LISTS staged)
    get_filename_component (name "${relative}" NAME)

    # Identifier: ASCII letters and digits only, the last "." becoming "_".
    string (FIND "${name}" "." last_dot REVERSE)
    string (SUBSTRING "${name}" 0 ${last_dot} stem)
    math (EXPR after_dot "${last_dot} + 1")
    string (SUBSTRING "${name}" ${after_dot} -1 extension)
    string (REGEX REPLACE "[^A-Za-z0-9]" "" stem "${stem}")
    string (REGEX REPLACE "[^A-Za-z0-9]" "" extension "${extension}")
    set (identifier "${stem}_${extension}")

    # hash = hash * 31 + byte, modulo 2^32
    string (HEX "${identifier}" hex)
    string (LENGTH "${hex}" hex_length)
    set (hash 0)
    set (position 0)
    while (position LESS hex_length)
        string (SUBSTRING "${hex}" ${position} 2 byte_hex)
        math (EXPR hash "(${hash} * 31 + 0x${byte_hex}) & 0xffffffff")
        math (EXPR position "${position} + 2")
    endwhile()

    if ("${hash}" IN_LIST seen_hashes)
        message (FATAL_ERROR "Two embedded files share the hash of ${identifier}")
    endif()
    list (APPEND seen_hashes "${hash}")

    file (SIZE "${STAGE}/${relative}" size)
    file (SHA256 "${STAGE}/${relative}" digest)
    set (path "${STAGE}/${relative}")

    string (APPEND identifiers "    \"${identifier}\",\n")
    string (APPEND names "    \"${name}\",\n")
    # The digest makes the generated source change with the content, which
    # rebuilds it (and keeps the compiler cache honest about the .incbin).
    string (APPEND blobs
        "// ${name}: ${size} bytes, sha256 ${digest}\n"
        "asm (KESTRUNE_READ_ONLY_SECTION\n"
        "     \".balign 16\\n\"\n"
        "     \"kestrune_embedded_${index}:\\n\"\n"
        "     \".incbin \\\"${path}\\\"\\n\"\n"
        "     \".byte 0\\n\"\n"
        "     KESTRUNE_PREVIOUS_SECTION);\n"
        "extern \"C\" const char kestrune_embedded_${index}[];\n\n")
    string (APPEND cases "        case ${hash}u: size = ${size}; return kestrune_embedded_${index};\n")

    math (EXPR index "${index} + 1")
endforeach()

set (content "// Generated at build time from the staged page folder. Do not edit.\n\n#include \"EmbeddedFiles.h\"\n\n")
# The read-only data section is ELF's .rodata on Linux and PE's .rdata on
# Windows, where the assembler keeps no section stack to go back with.
string (APPEND content
    "#if defined (_WIN32)\n"
    " #define KESTRUNE_READ_ONLY_SECTION \".section .rdata,\\\"dr\\\"\\n\"\n"
    " #define KESTRUNE_PREVIOUS_SECTION \".text\\n\"\n"
    "#else\n"
    " #define KESTRUNE_READ_ONLY_SECTION \".section .rodata\\n\"\n"
    " #define KESTRUNE_PREVIOUS_SECTION \".previous\\n\"\n"
    "#endif\n\n")
string (APPEND content "${blobs}")
string (APPEND content "const int embeddedFileCount = ${index};\n\n")
string (APPEND content "const char* const embeddedFileIdentifiers[] = {\n${identifiers}};\n\n")
string (APPEND content "const char* const embeddedFileNames[] = {\n${names}};\n\n")
string (APPEND content
    "const char* embeddedFileData (const char* identifier, int& size)\n"
    "{\n"
    "    size = 0;\n\n"
    "    if (identifier == nullptr || *identifier == 0)\n"
    "        return nullptr;\n\n"
    "    unsigned int hash = 0;\n\n"
    "    while (*identifier != 0)\n"
    "        hash = 31u * hash + (unsigned int) (unsigned char) *identifier++;\n\n"
    "    switch (hash)\n"
    "    {\n"
    "${cases}"
    "        default: break;\n"
    "    }\n\n"
    "    return nullptr;\n"
    "}\n")

file (WRITE "${OUTPUT}.tmp" "${content}")
file (COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file (REMOVE "${OUTPUT}.tmp")
