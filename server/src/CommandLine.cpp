/*
 * Sorts arguments in one pass from left to right and stops at the first error, leaving what was
 * collected so far in the result. Callers must therefore look at error before using the rest.
 */
#include "CommandLine.h"

#include <cerrno>
#include <cstdlib>

namespace kestrune
{

std::string ParsedArguments::option (const std::string& name, const std::string& fallback) const
{
    auto it = options.find (name);
    return it == options.end() ? fallback : it->second;
}

ParsedArguments parseArguments (const std::vector<std::string>& args,
                                const std::set<std::string>& valueOptions,
                                const std::set<std::string>& flagOptions)
{
    ParsedArguments parsed;

    for (std::size_t i = 0; i < args.size(); ++i)
    {
        auto& a = args[i];

        if (a.rfind ("--", 0) != 0)
        {
            parsed.positional.push_back (a);
            continue;
        }

        if (flagOptions.count (a) != 0)
        {
            parsed.flags.insert (a);
            continue;
        }

        if (valueOptions.count (a) == 0)
        {
            parsed.error = "unknown option " + a;
            return parsed;
        }

        if (i + 1 >= args.size())
        {
            parsed.error = a + " needs a value";
            return parsed;
        }

        // The next argument is taken as the value even if it starts with "--", and a repeated
        // option keeps its last value.
        parsed.options[a] = args[++i];
    }

    return parsed;
}

bool parseInteger (const std::string& text, std::int64_t& value)
{
    // The largest value, 9223372036854775807, has 19 digits. Other 19-digit numbers can still
    // overflow, which errno reports below. Signs are refused.
    if (text.empty() || text.size() > 19)
        return false;

    for (auto c : text)
        if (c < '0' || c > '9')
            return false;

    errno = 0;
    value = std::strtoll (text.c_str(), nullptr, 10);
    return errno == 0;
}

} // namespace kestrune
