/*
 * Small checks and conversions on text that arrives from outside: e-mail addresses, UTF-8 text, a
 * language header and tokens. The functions share no state and do not call each other. In
 * particular `isValidEmail` does not trim, so an address with blanks around it passes only after
 * `normaliseEmail`. Bad input is answered by the return value.
 */
#include "Text.h"

#include <cctype>

namespace kestrune
{

std::string normaliseEmail (const std::string& email)
{
    auto isBlank = [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t begin = 0, end = email.size();

    while (begin < end && isBlank (email[begin]))
        ++begin;

    while (end > begin && isBlank (email[end - 1]))
        --end;

    auto result = email.substr (begin, end - begin);

    // Only A to Z are changed, whatever the locale; bytes of 128 and above stay as they are.
    for (auto& c : result)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');

    return result;
}

bool isValidEmail (const std::string& email)
{
    if (email.empty() || email.size() > 254)
        return false;

    auto at = email.find ('@');

    if (at == std::string::npos || at == 0 || at > 64 || email.find ('@', at + 1) != std::string::npos)
        return false;

    for (std::size_t i = 0; i < at; ++i)
    {
        auto c = (unsigned char) email[i];

        if (c <= 32 || c >= 127 || std::string ("()<>[]\\,;:\"").find ((char) c) != std::string::npos)
            return false;
    }

    auto domain = email.substr (at + 1);

    if (domain.empty() || domain.find ('.') == std::string::npos)
        return false;

    std::size_t labelStart = 0;

    // The loop runs one step past the last character so that the last label is checked as well:
    // "a." ends with an empty label and fails.
    for (std::size_t i = 0; i <= domain.size(); ++i)
    {
        if (i == domain.size() || domain[i] == '.')
        {
            auto length = i - labelStart;

            // The zero test must come first: with a dot at index 0, `domain[i - 1]` would read
            // before the start.
            if (length == 0 || length > 63 || domain[labelStart] == '-' || domain[i - 1] == '-')
                return false;

            labelStart = i + 1;
            continue;
        }

        auto c = (unsigned char) domain[i];

        if (! (std::isalnum (c) || c == '-'))
            return false;
    }

    return true;
}

long utf8Length (const std::string& text)
{
    long count = 0;

    for (std::size_t i = 0; i < text.size();)
    {
        auto c = (unsigned char) text[i];
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;

        // For a lead byte, the last byte of its sequence must lie inside the text: 0xC3 alone
        // gives 0 + 1 >= 1, so -1.
        if (extra < 0 || i + (std::size_t) extra >= text.size() + (extra == 0 ? 1 : 0))
            return -1;

        for (int k = 1; k <= extra; ++k)
            if ((((unsigned char) text[i + (std::size_t) k]) >> 6) != 2)
                return -1;

        i += (std::size_t) extra + 1;
        ++count;
    }

    return count;
}

std::string languageOf (const std::string& acceptLanguage)
{
    std::size_t i = 0;

    while (i < acceptLanguage.size() && acceptLanguage[i] == ' ')
        ++i;

    if (acceptLanguage.size() >= i + 2
        && std::tolower ((unsigned char) acceptLanguage[i]) == 'p'
        && std::tolower ((unsigned char) acceptLanguage[i + 1]) == 't')
        return "pt";

    return "en";
}

bool looksLikeToken (const std::string& token)
{
    if (token.size() != 64)
        return false;

    for (auto c : token)
        if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;

    return true;
}

} // namespace kestrune
