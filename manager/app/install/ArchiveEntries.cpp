/*
 * Reads the directory at the end of a zip archive into a list of entries without unpacking
 * anything, and judges single entries. readArchiveEntries finds the end record, checks the
 * position and size it gives against the file, then walks the directory; checkArchiveEntry looks
 * at the method, flags and file type of one entry. When reading fails midway the list may hold the
 * entries before the failure, so it counts only when the answer is true.
 */
#include "ArchiveEntries.h"

namespace
{
    constexpr juce::uint32 endOfDirectorySignature = 0x06054b50;
    constexpr juce::uint32 directoryEntrySignature = 0x02014b50;
    constexpr int endOfDirectorySize = 22;
    constexpr int maximumCommentSize = 65535;

    // Zip numbers are little-endian; putting them together byte by byte works on any processor and
    // at any alignment. The bytes 50 4b 05 06 give 0x06054b50.
    juce::uint32 read16 (const juce::uint8* p) { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8); }
    juce::uint32 read32 (const juce::uint8* p) { return read16 (p) | (read16 (p + 2) << 16); }

    bool readAt (juce::FileInputStream& in, juce::int64 position, juce::MemoryBlock& block, size_t size)
    {
        block.setSize (size);
        // A short read counts as a failure, so the block is full whenever this answers true.
        return in.setPosition (position) && in.read (block.getData(), size) == (int) size;
    }
}

bool readArchiveEntries (const juce::File& archive, std::vector<ArchiveEntry>& entries)
{
    entries.clear();

    juce::FileInputStream in (archive);

    if (! in.openedOk())
        return false;

    auto fileSize = in.getTotalLength();

    if (fileSize < endOfDirectorySize)
        return false;

    // The end record is 22 bytes plus a comment of at most 65535, so it must begin within the last
    // 65557 bytes.
    auto tailSize = (size_t) juce::jmin<juce::int64> (fileSize, endOfDirectorySize + maximumCommentSize);
    juce::MemoryBlock tail;

    if (! readAt (in, fileSize - (juce::int64) tailSize, tail, tailSize))
        return false;

    auto* bytes = static_cast<const juce::uint8*> (tail.getData());
    const juce::uint8* end = nullptr;

    // Searches from the back and takes the last signature. Starting 22 bytes before the end keeps
    // the whole fixed record inside the block for the reads below.
    for (auto i = (juce::int64) tailSize - endOfDirectorySize; i >= 0; --i)
        if (read32 (bytes + i) == endOfDirectorySignature)
        {
            end = bytes + i;
            break;
        }

    if (end == nullptr)
        return false;

    auto disk = read16 (end + 4), directoryDisk = read16 (end + 6);
    auto entriesOnDisk = read16 (end + 8), totalEntries = read16 (end + 10);
    auto directorySize = read32 (end + 12), directoryOffset = read32 (end + 16);

    // Zip64 markers and split archives: the library reading the data cannot take them.
    if (disk != 0 || directoryDisk != 0 || entriesOnDisk != totalEntries
        || totalEntries == 0xffff || directorySize == 0xffffffff || directoryOffset == 0xffffffff)
        return false;

    // Added in 64 bits, as the sum of two 32-bit values could wrap; this also bounds the memory
    // taken for the directory by the size of the file.
    if ((juce::int64) directoryOffset + directorySize > fileSize)
        return false;

    juce::MemoryBlock directory;

    if (! readAt (in, directoryOffset, directory, directorySize))
        return false;

    auto* p = static_cast<const juce::uint8*> (directory.getData());
    size_t offset = 0;

    for (juce::uint32 i = 0; i < totalEntries; ++i)
    {
        // 46 bytes is the fixed part of an entry, before its name; it must lie in the block before
        // any field is read.
        if (offset + 46 > directorySize || read32 (p + offset) != directoryEntrySignature)
            return false;

        auto* record = p + offset;
        auto nameLength = read16 (record + 28), extraLength = read16 (record + 30), commentLength = read16 (record + 32);

        // Only the name is read, so only its length is checked here; the extra field and comment
        // are skipped, and the check above catches a jump too far when another entry is due.
        if (offset + 46 + nameLength > directorySize)
            return false;

        ArchiveEntry entry;
        entry.hostSystem = (int) (read16 (record + 4) >> 8);
        entry.flags = (int) read16 (record + 8);
        entry.method = (int) read16 (record + 10);
        entry.uncompressedSize = read32 (record + 24);
        entry.externalAttributes = read32 (record + 38);
        entry.name = juce::String::fromUTF8 (reinterpret_cast<const char*> (record + 46), (int) nameLength);

        // All ones in a size mean that the real one stands in a Zip64 extra field, which is not
        // read here.
        if (read32 (record + 20) == 0xffffffff || entry.uncompressedSize == 0xffffffff)
            return false;

        entries.push_back (entry);
        offset += 46 + nameLength + extraLength + commentLength;
    }

    return true;
}

// An empty answer means that the entry can be taken; otherwise it is the reason for the refusal.
juce::String checkArchiveEntry (const ArchiveEntry& entry)
{
    // Method 0 is stored and 8 is deflate.
    if (entry.method != 0 && entry.method != 8)
        return "compression method " + juce::String (entry.method);

    if ((entry.flags & 1) != 0)
        return "encrypted";

    // The Unix file type sits in the upper half of the external attributes; the
    // library reading the data looks there whatever system made the archive.
    auto type = (entry.externalAttributes >> 16) & 0170000;

    // A mode of 0100644 masks to 0100000, a regular file, while a symbolic link gives 0120000 and
    // is refused. Zero passes, as archives made without Unix modes carry no type.
    if (type != 0 && type != 0100000 && type != 0040000)
        return "not a regular file or folder";

    return {};
}
