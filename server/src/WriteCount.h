#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune
{

/** A number that every process using one database file moves on after each
    of its write transactions, kept in a small file beside the database and
    mapped into memory, so that reading it costs no system call. A process
    that finds it unchanged since some moment knows that no write transaction
    of any of them has ended since then. */
class WriteCount
{
public:
    /** Opens (or makes, mode 0600) the file at path; when that fails, the
        count is not kept and `read` answers none. */
    explicit WriteCount (const std::string& path);
    ~WriteCount();

    WriteCount (const WriteCount&) = delete;
    WriteCount& operator= (const WriteCount&) = delete;

    std::optional<std::uint64_t> read() const;
    void moveOn();

private:
    std::uint64_t* shared = nullptr;
};

} // namespace kestrune
