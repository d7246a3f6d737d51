/*
 * Turns the program's arguments into a Command without carrying anything out. A table says which
 * options each command takes; the words are checked against it one by one, and then whatever the
 * command still needs is checked. The first problem ends the parsing and is returned inside the
 * command itself.
 */
#include "CommandArguments.h"
#include "../install/Catalog.h"

namespace
{
    struct Form
    {
        const char* name;
        Command::Kind kind;
        bool takesForMe, takesAll, takesIds, takesJson;
    };

    // The four flags follow the order of the fields: update takes --for-me and --all, but no
    // plugin ids and no --json.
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

    Command refused (Command command, const juce::String& problem, bool missing = false)
    {
        // The problem is the word that was not accepted or, when marked as missing, the one that
        // was expected. The kind found so far is kept.
        command.usageProblem = problem;
        command.problemIsMissing = missing;
        return command;
    }
}

bool isCommand (const juce::StringArray& arguments)
{
    // JUCE gives an empty string for an index past the end, so a start without arguments is no
    // command.
    auto first = arguments[0];
    return first == "--help" || first == "--version" || findForm (first) != nullptr;
}

Command parseCommand (const juce::StringArray& arguments)
{
    Command command;

    // Help wins wherever it stands, even after words that would be refused.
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
        return refused (command, arguments[0]);

    command.kind = form->kind;

    for (int i = 1; i < arguments.size(); ++i)
    {
        auto& argument = arguments.getReference (i);

        // An option the command does not take falls through to the test for a leading dash, so
        // "list --all" is refused at "--all". For sign-in the first plain word is the address and
        // a second one is refused. A plugin id given twice counts once.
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

    if (command.kind == Command::signIn && command.email.trim().isEmpty())
        return refused (command, "EMAIL", true);

    if (command.kind == Command::update && ! command.all)
        return refused (command, "--all", true);

    // True when both or neither were given, since install needs exactly one of them. With both,
    // the first id is named as the problem.
    if (command.kind == Command::install && command.all == ! command.plugins.isEmpty())
        return command.all ? refused (command, command.plugins[0]) : refused (command, "--all | PLUGIN_ID", true);

    if ((command.kind == Command::remove || command.kind == Command::back) && command.plugins.isEmpty())
        return refused (command, "PLUGIN_ID", true);

    return command;
}
