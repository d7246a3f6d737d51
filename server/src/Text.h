#pragma once

#include <string>

namespace kestrune
{

/** Surrounding white space removed and ASCII letters in lower case. */
std::string normaliseEmail (const std::string& email);

/** A plain address: one "@", a local part and a dotted domain of ASCII
    letters, digits and hyphens, no white space or control characters, at
    most 254 characters. */
bool isValidEmail (const std::string& email);

/** Number of characters of a UTF-8 text (code points); -1 when it is not UTF-8. */
long utf8Length (const std::string& text);

/** "pt" when the accept-language header begins with "pt" (any letter case), else "en". */
std::string languageOf (const std::string& acceptLanguage);

/** 64 lower-case hex digits: the form of every token the server hands out. */
bool looksLikeToken (const std::string& token);

} // namespace kestrune
