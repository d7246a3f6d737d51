/*
 * Decides whether the arguments are meant for the command line and turns them into a Command.
 * isCommand makes the first choice and parseCommand then reads the words, both against one table
 * of forms. Bad usage is not thrown: the first problem met is written into the Command that is
 * returned, so a caller has to look at usageProblem before acting on the rest.
 */
#include "CommandArguments.h"
#include "../install/Catalog.h"

#include <vector>

namespace
{
    struct Form
    {
        const char* name;
        Command::Kind kind;
        bool takesForMe, takesAll, takesIds, takesJson;
    };

    // The flags drive the loop in parseCommand; which arguments are compulsory is checked after
    // it, by kind. The order matters to nearestCommand, which keeps the earlier entry on a tie.
    const Form forms[] {
        { "sign-in",  Command::signIn,  false, false, false, false },
        { "sign-out", Command::signOut, false, false, false, false },
        { "list",     Command::list,    false, false, false, true },
        { "install",  Command::install, true,  true,  true,  false },
        { "update",   Command::update,  true,  true,  false, false },
        { "remove",   Command::remove,  true,  false, true,  false },
        { "back",     Command::back,    true,  false, true,  false },
    };

    const Form* findForm (const juce::String& name)
    {
        for (auto& form : forms)
            if (name == form.name)
                return &form;

        return nullptr;
    }

    // A path (with a folder, from here or home, or one that exists), an address
    // or an option: what a file manager, a link or a toolkit may hand the window.
    bool isPlainWord (const juce::String& first)
    {
        // The disk is asked last, when the spelling settles nothing. So "instal" is a plain word,
        // unless the current folder holds a file of that name.
        if (first.isEmpty() || first.startsWithChar ('-') || first.startsWithChar ('.') || first.startsWithChar ('~')
            || first.containsAnyOf ("/:") || juce::File::getCurrentWorkingDirectory().getChildFile (first).exists())
            return false;

        return true;
    }

    // Edits between two words, a swap of neighbours counting as one, letter case ignored.
    int distance (const juce::String& typed, const juce::String& name)
    {
        auto a = typed.toLowerCase(), b = name.toLowerCase();
        auto n = a.length(), m = b.length();
        // d[i][j] is the distance between the first i letters of a and the first j of b; the extra
        // row and column stand for the empty prefix.
        std::vector<std::vector<int>> d ((size_t) n + 1, std::vector<int> ((size_t) m + 1, 0));

        for (int i = 0; i <= n; ++i) d[(size_t) i][0] = i;
        for (int j = 0; j <= m; ++j) d[0][(size_t) j] = j;

        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= m; ++j)
            {
                auto cost = a[i - 1] == b[j - 1] ? 0 : 1;
                auto& here = d[(size_t) i][(size_t) j];
                here = juce::jmin (d[(size_t) i - 1][(size_t) j] + 1, d[(size_t) i][(size_t) j - 1] + 1,
                                   d[(size_t) i - 1][(size_t) j - 1] + cost);

                // For "lsit" against "list", at i = 3 and j = 3 the letters cross, so the cost is
                // d[1][1] + 1 = 1, where two replacements would cost 2.
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    here = juce::jmin (here, d[(size_t) i - 2][(size_t) j - 2] + 1);
            }

        return d[(size_t) n][(size_t) m];
    }

    // The command a slip of the keyboard most likely meant, or empty when none is close.
    juce::String nearestCommand (const juce::String& typed)
    {
        juce::String best;
        // One above the largest distance accepted, as the test below is strict: a word of 4
        // letters may differ by 2, one of 9 by 3.
        auto bestDistance = juce::jmax (2, typed.length() / 3) + 1;

        for (auto& form : forms)
            if (auto d = distance (typed, form.name); d < bestDistance)
            {
                best = form.name;
                bestDistance = d;
            }

        return best;
    }

    Command refused (Command command, const juce::String& problem, bool missing = false)
    {
        command.usageProblem = problem;
        command.problemIsMissing = missing;
        return command;
    }
}

bool isCommand (const juce::StringArray& arguments)
{
    // JUCE answers an empty string for an index out of range, so with no arguments this is false.
    auto first = arguments[0];
    return first == "--help" || first == "--version" || findForm (first) != nullptr || isPlainWord (first);
}

Command parseCommand (const juce::StringArray& arguments)
{
    Command command;

    // Tested before the first word is looked up, so "instal --help" gives the help and not a usage
    // problem.
    if (arguments.contains ("--help"))
    {
        command.kind = Command::help;
        return command;
    }

    if (arguments[0] == "--version")
    {
        command.kind = Command::version;
        return arguments.size() == 1 ? command : refused (command, arguments[1]);
    }

    auto* form = findForm (arguments[0]);

    if (form == nullptr)
    {
        // kind stays none here. Letter case counts in findForm but not in distance, so "List" is
        // refused with "list" as the nearest.
        command = refused (command, arguments[0]);
        command.problemIsCommand = true;
        command.nearest = nearestCommand (arguments[0]);
        return command;
    }

    command.kind = form->kind;

    for (int i = 1; i < arguments.size(); ++i)
    {
        auto& argument = arguments.getReference (i);

        // An option the form does not take falls through to the dash test: "list --all" is refused
        // with "--all". That test precedes the email, so an option is not taken for an address.
        if (argument == "--for-me" && form->takesForMe)
            command.forMe = true;
        else if (argument == "--all" && form->takesAll)
            command.all = true;
        else if (argument == "--json" && form->takesJson)
            command.json = true;
        else if (argument.startsWith ("-"))
            return refused (command, argument);
        else if (command.kind == Command::signIn && command.email.isEmpty())
            command.email = argument;
        else if (! form->takesIds)
            return refused (command, argument);
        else if (findPlugin (argument) == nullptr)
            return refused (command, argument);
        else
            command.plugins.addIfNotAlreadyThere (argument);
    }

    // trim catches an address of blanks, which the loop accepted as an email.
    if (command.kind == Command::signIn && command.email.trim().isEmpty())
        return refused (command, "EMAIL", true);

    if (command.kind == Command::update && ! command.all)
        return refused (command, "--all", true);

    // True when both or neither were given: "install --all" with an id is refused naming the first
    // id, and a bare "install" as missing.
    if (command.kind == Command::install && command.all == ! command.plugins.isEmpty())
        return command.all ? refused (command, command.plugins[0]) : refused (command, "--all | PLUGIN_ID", true);

    if ((command.kind == Command::remove || command.kind == Command::back) && command.plugins.isEmpty())
        return refused (command, "PLUGIN_ID", true);

    return command;
}
