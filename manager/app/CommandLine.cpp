/*
 * Turns the argument list into a role and the values that go with it. The two install switches are
 * looked for anywhere in the list, in a fixed order, and each takes its values from the positions
 * after it; only without them is the list tested for a command, and failing that the role stays at
 * its default, the plugin manager.
 */
#include "CommandLine.h"
#include "cli/CommandArguments.h"

static const juce::String installSystemSwitch ("--install-system");
static const juce::String installFileSwitch ("--install-file");

static juce::String argumentAfter (const juce::StringArray& arguments, int index, int offset)
{
    auto wanted = index + offset;
    // A position past the end reads as empty, so callers must handle an empty path.
    return juce::isPositiveAndBelow (wanted, arguments.size()) ? arguments[wanted] : juce::String();
}

juce::String stripSurroundingQuotes (const juce::String& argument)
{
    auto isQuote = [] (juce::juce_wchar c) { return c == '"' || c == '\''; };

    if (! isQuote (argument[0]))
        return argument;

    auto inner = argument.substring (1);

    if (inner.isNotEmpty() && isQuote (inner.getLastCharacter()))
        return inner.dropLastCharacters (1);

    // The two quotes need not match, and a lone leading one is dropped too: "'/a b" gives "/a b".
    return inner;
}

CommandLineRole parseCommandLine (const juce::StringArray& arguments)
{
    CommandLineRole role;

    // StringArray::indexOf compares with regard to letter case.
    if (auto index = arguments.indexOf (installSystemSwitch); index >= 0)
    {
        role.kind = CommandLineRole::installSystem;
        role.path = stripSurroundingQuotes (argumentAfter (arguments, index, 1));
        return role;
    }

    if (auto index = arguments.indexOf (installFileSwitch); index >= 0)
    {
        role.kind = CommandLineRole::installFile;
        role.path = stripSurroundingQuotes (argumentAfter (arguments, index, 1));
        role.pluginId = argumentAfter (arguments, index, 2);
        return role;
    }

    if (isCommand (arguments))
        role.kind = CommandLineRole::command;

    return role;
}
