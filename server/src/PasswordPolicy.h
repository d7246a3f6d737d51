#pragma once

#include <string>
#include <unordered_set>

namespace kestrune
{

/** What a new password must satisfy: at least 12 characters, at most 1024
    bytes, and not a password from the breached-password list. */
class PasswordPolicy
{
public:
    /** Reads the list, one password a line; lines starting "#!" are comments.
        Returns an error text, empty on success. */
    std::string load (const std::string& listFile);

    /** Empty when acceptable, else "weak_password", "leaked_password" or
        "invalid_request" (not UTF-8, or too long to be a password). */
    std::string check (const std::string& password) const;

    bool isLeaked (const std::string& password) const;

    static constexpr long minimumLength = 12;
    static constexpr std::size_t maximumBytes = 1024;

private:
    std::unordered_set<std::string> leaked;
};

} // namespace kestrune
