#pragma once

/** The page's files, compiled into the program at build time. */
extern const int embeddedFileCount;
extern const char* const embeddedFileIdentifiers[];
extern const char* const embeddedFileNames[];

/** The bytes of the file with this identifier, and their count in size;
    nullptr and 0 for an empty, missing or unknown identifier. */
const char* embeddedFileData (const char* identifier, int& size);
