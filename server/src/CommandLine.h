#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kestrune
{

struct ParsedArguments
{
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::set<std::string> flags;
    std::string error;

    std::string option (const std::string& name, const std::string& fallback = {}) const;
};

/** Splits arguments into positional ones, "--name value" options and bare
    "--flag"s; any other switch is an error. */
ParsedArguments parseArguments (const std::vector<std::string>& args,
                                const std::set<std::string>& valueOptions,
                                const std::set<std::string>& flagOptions);

/** A whole decimal number that fits the type; false otherwise. */
bool parseInteger (const std::string& text, std::int64_t& value);

int runServe (const std::vector<std::string>& args);
int runAdmin (const std::vector<std::string>& args);

} // namespace kestrune
