/*
 * Carries out one administration command per call and turns its outcome into an exit status. The
 * arguments are parsed first; key generation then branches off, while other commands need a data
 * folder, initialised crypto and an opened store before they are dispatched by name and argument
 * count. Errors travel upwards as text, where an empty string means success, and end in one place
 * that prints them and yields 1.
 */
#include "CommandLine.h"
#include "Manuals.h"
#include "Paths.h"
#include "Store.h"

#include <cstdio>
#include <iostream>
#include <iterator>

// The administration commands: they work on the database directly, also
// while a server runs on it.

namespace kestrune
{

namespace
{
    const char* const usage =
        "usage: kestrune-account-server admin --data DIR [--database URL] [--archives DIR] [--code-key FILE]\n"
        "           [--plugins DIR] [--windows-plugins DIR] <command>\n"
        "       kestrune-account-server admin make-key FILE.key   (a publisher key pair: FILE.key and FILE.pub)\n"
        "  create-account EMAIL [--password-stdin]\n"
        "  subscription EMAIL active --next-charge MS | ending --ends MS | none\n"
        "  purchase EMAIL PLUGIN_ID [--at MS]\n"
        "  courtesy EMAIL PLUGIN_ID\n"
        "  publish PLUGIN_ID PLATFORM VERSION --signing-key FILE [--archive ZIP]   (linux and windows archives are built without --archive)\n"
        "  unavailable PLUGIN_ID PLATFORM\n"
        "  sign-manuals DIR --signing-key FILE   (writes DIR/<line>.pdf.sig)\n"
        "  copy-to postgresql://... [--to-archives DIR]   (into an empty database)\n";

    // Returns the exit status 1 so that callers can print and leave in one statement.
    int fail (const std::string& message)
    {
        std::fprintf (stderr, "kestrune-account-server admin: %s\n", message.c_str());
        return 1;
    }

    // Reads standard input to its end, not just one line, then drops a single line ending:
    // "abc\r\n" gives "abc", but "abc\n\n" keeps one newline. Other whitespace stays part of the
    // password.
    std::string readPassword()
    {
        std::string text ((std::istreambuf_iterator<char> (std::cin)), std::istreambuf_iterator<char>());

        if (! text.empty() && text.back() == '\n')
            text.pop_back();

        if (! text.empty() && text.back() == '\r')
            text.pop_back();

        return text;
    }

    // False has two meanings, told apart by error: still empty, the option was absent; filled, its
    // value was not a number. Callers must start with an empty error and look at it after false.
    bool timeOption (const ParsedArguments& p, const std::string& name, std::int64_t& value, std::string& error)
    {
        if (! p.options.count (name))
            return false;

        if (! parseInteger (p.option (name), value))
        {
            error = name + " needs milliseconds since 1970";
            return false;
        }

        return true;
    }

    // Returns an error text, empty on success. Needs at least one positional argument, since a[0]
    // is read unchecked; runAdmin ensures that.
    std::string runCommand (Store& store, const ParsedArguments& p)
    {
        auto& a = p.positional;
        auto& command = a[0];
        // Counts the command word too, so "purchase EMAIL PLUGIN_ID" is 3.
        auto count = a.size();
        std::string error;
        std::int64_t time = 0;

        if (command == "create-account" && count == 2)
        {
            // Stays unset without the flag, which keeps "no password given" distinct from an empty
            // one read from standard input.
            std::optional<std::string> password;

            if (p.flags.count ("--password-stdin"))
                password = readPassword();

            return store.createAccount (a[1], password);
        }

        if (command == "subscription" && count == 3 && a[2] == "active")
            return timeOption (p, "--next-charge", time, error) ? store.setSubscription (a[1], "active", time)
                                                               : (error.empty() ? "active needs --next-charge MS" : error);

        if (command == "subscription" && count == 3 && a[2] == "ending")
            return timeOption (p, "--ends", time, error) ? store.setSubscription (a[1], "ending", time)
                                                        : (error.empty() ? "ending needs --ends MS" : error);

        if (command == "subscription" && count == 3 && a[2] == "none")
            return store.setSubscription (a[1], "none", 0);

        if (command == "purchase" && count == 3)
        {
            time = store.now();

            // The presence test comes first because timeOption also returns false for an absent
            // option; here false can then only mean a bad value, and without --at the current time
            // stands.
            if (p.options.count ("--at") && ! timeOption (p, "--at", time, error))
                return error;

            return store.addLicence (a[1], a[2], "purchase", time);
        }

        if (command == "courtesy" && count == 3)
            return store.addLicence (a[1], a[2], "courtesy", store.now());

        if (command == "publish" && count == 4)
        {
            // The publisher's key, from its offline place; the program installs nothing unsigned.
            if (p.option ("--signing-key").empty())
                return "publish needs the publisher's key: --signing-key FILE";

            SigningKey key;

            if (auto problem = readSigningKey (p.option ("--signing-key"), key); ! problem.empty())
                return problem;

            // Without --archive the path passed here is empty.
            return store.publish (a[1], a[2], a[3], p.option ("--archive"), &key);
        }

        if (command == "sign-manuals" && count == 2)
        {
            SigningKey key;

            if (auto problem = readSigningKey (p.option ("--signing-key"), key); ! problem.empty())
                return problem;

            return Manuals::signManuals (a[1], key);
        }

        if (command == "unavailable" && count == 3)
            return store.markUnavailable (a[1], a[2]);

        if (command == "copy-to" && count == 2)
            return store.copyTo (a[1], p.option ("--to-archives"));

        // Also reached by a known command with the wrong number of arguments, such as "purchase
        // EMAIL" with a count of 2.
        return std::string ("unknown or incomplete command\n") + usage;
    }
}

int runAdmin (const std::vector<std::string>& args)
{
    // The first list holds options that take a value, the second bare flags. An option read in
    // runCommand has to be listed here as well.
    auto p = parseArguments (args,
        { "--data", "--next-charge", "--ends", "--at", "--archive", "--plugins", "--windows-plugins", "--leaked-passwords",
          "--database", "--archives", "--code-key", "--to-archives", "--signing-key" },
        { "--password-stdin" });

    if (! p.error.empty())
        return fail (p.error + "\n" + usage);

    // A key pair for the publisher, on its own machine: no database is involved.
    if (p.positional.size() == 2 && p.positional[0] == "make-key")
    {
        // This branch returns before the general initialisation further down, so it needs its own
        // ahead of making the key.
        if (! initialiseCrypto())
            return fail ("libsodium could not be initialised");

        SigningKey key;

        if (auto error = makeSigningKey (p.positional[1], key); ! error.empty())
            return fail (error);

        // Only the public half is printed, on standard output, while errors go to standard error,
        // so a script can capture it.
        std::printf ("%s\n", key.publicHex.c_str());
        return 0;
    }

    if (p.option ("--data").empty() || p.positional.empty())
        return fail (std::string ("--data DIR and a command are required\n") + usage);

    if (! initialiseCrypto())
        return fail ("libsodium could not be initialised");

    StoreSettings settings;
    settings.dataDir = p.option ("--data");
    settings.database = p.option ("--database");
    settings.archivesDir = p.option ("--archives");
    settings.codeKeyFile = p.option ("--code-key");
    settings.pluginFolder = p.option ("--plugins", defaultPluginFolder());
    settings.windowsPluginFolder = p.option ("--windows-plugins", defaultWindowsPluginFolder());
    // Passing the setting's own default as the fallback keeps it when the option is absent.
    settings.leakedPasswords = p.option ("--leaked-passwords", settings.leakedPasswords);

    Store store (settings);
    // Required by open but not acted on: unlike the server's start, a database created here is not
    // seeded with the demo.
    bool created = false;

    if (auto error = store.open (created); ! error.empty())
        return fail (error);

    if (auto error = runCommand (store, p); ! error.empty())
        return fail (error);

    return 0;
}

} // namespace kestrune
