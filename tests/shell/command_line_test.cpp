/*
 * Pins how the arguments decide what the program runs as: the manager window, one of two install
 * helpers, or a command. Each row of the first test is parsed and its kind, path and plugin id are
 * compared. The second test covers the quote stripping whose effect also shows in two path rows of
 * the first.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

TEST (CommandLine, ChoosesTheRole)
{
    using Kind = CommandLineRole::Kind;

    // Empty fields are compared too: a role without a path or plugin id must leave them empty.
    struct Case
    {
        juce::StringArray arguments;
        Kind kind;
        juce::String path;
        juce::String pluginId;
    };

    // A helper switch counts at any position and takes the argument after it as its path; the
    // first of two equal switches wins, and --install-system beats an earlier --install-file. A
    // switch without its path still chooses the helper, with an empty path, and does not fall back
    // to the window. Other letter case or a joined "=value" is not the switch.
    const std::vector<Case> cases {
        { {}, Kind::pluginManager, {}, {} },
        { { "--install-system", "/tmp/job.json" }, Kind::installSystem, "/tmp/job.json", {} },
        { { "--install-system" }, Kind::installSystem, {}, {} },
        { { "--install-system", "job.json" }, Kind::installSystem, "job.json", {} },
        { { "--install-file", "/a.zip", "bolvar-hall", "--install-system", "/j.json" }, Kind::installSystem, "/j.json", {} },
        { { "--install-file", "/a.zip", "bolvar-hall" }, Kind::installFile, "/a.zip", "bolvar-hall" },
        { { "--install-file", "/a.zip" }, Kind::installFile, "/a.zip", {} },
        { { "x", "--install-system", "/first", "--install-system", "/second" }, Kind::installSystem, "/first", {} },
        { { "--INSTALL-SYSTEM", "/tmp/job.json" }, Kind::pluginManager, {}, {} },
        { { "--install-system=/tmp/job.json" }, Kind::pluginManager, {}, {} },
        { { "--install-system", "\"/tmp/my job.json\"" }, Kind::installSystem, "/tmp/my job.json", {} },
        { { "--install-file", "'/tmp/a.zip", "kestrune-tilt" }, Kind::installFile, "/tmp/a.zip", "kestrune-tilt" },
        // A command only as the first argument; the helpers' switches still win.
        { { "list", "--json" }, Kind::command, {}, {} },
        { { "--version" }, Kind::command, {}, {} },
        { { "install", "--install-system", "/j.json" }, Kind::installSystem, "/j.json", {} },
        // A plain first word that is no command is one mistyped (bad usage, not a
        // window); what looks like a path, an address or an option is the window's.
        { { "LIST" }, Kind::command, {}, {} },
        { { "instal", "--all" }, Kind::command, {}, {} },
        { { "--for-me", "install" }, Kind::pluginManager, {}, {} },
        { { "/tmp/a.zip" }, Kind::pluginManager, {}, {} },
        { { "kestrune://open" }, Kind::pluginManager, {}, {} },
        { { "./a.zip" }, Kind::pluginManager, {}, {} },
    };

    for (auto& c : cases)
    {
        auto role = parseCommandLine (c.arguments);
        auto label = c.arguments.joinIntoString (" ");
        EXPECT_EQ (role.kind, c.kind) << label;
        EXPECT_EQ (role.path, c.path) << label;
        EXPECT_EQ (role.pluginId, c.pluginId) << label;
    }
}

TEST (CommandLine, StripsSurroundingQuotes)
{
    struct Case { juce::String in, out; };

    // Only text that begins with a quote is changed: it loses that one and, if there is one, a
    // quote at the end, which need not be of the same kind. A single layer goes, so ""/a"" becomes
    // "/a", while /a" keeps its quote.
    for (auto& [in, out] : { Case { "\"/a b\"", "/a b" },
                             Case { "'/a'", "/a" },
                             Case { "\"/a'", "/a" },
                             Case { "\"/a", "/a" },
                             Case { "/a\"", "/a\"" },
                             Case { "\"", "" },
                             Case { "\"\"", "" },
                             Case { "", "" },
                             Case { "\"\"/a\"\"", "\"/a\"" } })
        EXPECT_EQ (stripSurroundingQuotes (in), out) << in;
}
