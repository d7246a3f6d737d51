/*
 * Judges new passwords against a list of leaked ones. load() fills the set, and check() tests the
 * size in bytes, the UTF-8, the length in characters and then the set; the first test to fail
 * gives the answer. List and password both pass through lowerAscii, so ASCII case makes no
 * difference.
 */
#include "PasswordPolicy.h"
#include "Text.h"

#include <fstream>

namespace kestrune
{

namespace
{
    std::string lowerAscii (std::string text)
    {
        for (auto& c : text)
            if (c >= 'A' && c <= 'Z')
                c = (char) (c - 'A' + 'a');

        return text;
    }
}

std::string PasswordPolicy::load (const std::string& listFile)
{
    std::ifstream in (listFile);

    if (! in)
        return "cannot read the breached-password list " + listFile;

    std::string line;

    while (std::getline (in, line))
    {
        if (! line.empty() && line.back() == '\r')
            line.pop_back();

        if (line.empty() || line.rfind ("#!", 0) == 0)
            continue;

        leaked.insert (lowerAscii (line));
    }

    if (leaked.empty())
        return "the breached-password list " + listFile + " is empty";

    return {};
}

bool PasswordPolicy::isLeaked (const std::string& password) const
{
    auto lower = lowerAscii (password);

    if (leaked.count (lower) != 0)
        return true;

    // Breach corpora are full of listed passwords with digits appended.
    auto end = lower.find_last_not_of ("0123456789");

    // With "dragon" listed, "Dragon2024" gives end = 5 and "dragon" is looked up. A password of
    // digits alone has no end, and one without trailing digits was already looked up whole.
    return end != std::string::npos && end + 1 < lower.size()
        && leaked.count (lower.substr (0, end + 1)) != 0;
}

std::string PasswordPolicy::check (const std::string& password) const
{
    if (password.size() > maximumBytes)
        return "invalid_request";

    auto length = utf8Length (password);

    if (length < 0)
        return "invalid_request";

    if (length < minimumLength)
        return "weak_password";

    if (isLeaked (password))
        return "leaked_password";

    return {};
}

} // namespace kestrune
