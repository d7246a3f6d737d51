// sign-in, sign-out and list: the account calls, over the window's token store.
#include "CommandContext.h"
#include "CommandTexts.h"
#include "PageTexts.h"
#include "../install/Catalog.h"
#include "../install/Copies.h"
#include "../services/AccountClient.h"
#include "../services/TokenStore.h"

int signInCommand (const CommandContext& context, const juce::String& email, const juce::String& password)
{
    if (password.isEmpty())
    {
        printMessage (commandText (context.lang, "noPassword"));
        return ExitCode::failed;
    }

    juce::String token;
    auto error = AccountClient (context.serverAddress, context.lang).signIn (email.trim(), password, token);

    if (error.isNotEmpty())
        return reportAccountError (context, error);

    // Stored once the call has reported no error, so a failed sign-in does not write its token;
    // whether an older session is dropped is left to reportAccountError.
    setToken (context.folders, token);
    printAnswer (commandText (context.lang, "signedIn", { email.trim() }));
    return ExitCode::done;
}

int signOutCommand (const CommandContext& context)
{
    // As in the window: the server is told, and the session ends here whatever it answers.
    if (auto token = readSessionToken (context.folders); token.isNotEmpty())
        AccountClient (context.serverAddress, context.lang).signOut (token);

    // An empty token clears the stored session. This comes after the call above, which needs the
    // token, and runs even when none was stored.
    setToken (context.folders, {});
    return ExitCode::done;
}

namespace
{
    // Looks a plugin up in the list from findInstalledCopies. With no match it answers an entry
    // with the id and no copies, so listCommand handles both cases alike.
    PluginCopies copiesOf (const std::vector<PluginCopies>& all, const juce::String& pluginId)
    {
        for (auto& entry : all)
            if (entry.plugin == pluginId)
                return entry;

        return { pluginId, {}, {} };
    }

    // As the window decides: the copy hosts load against the server's version.
    bool hasUpdate (const PluginCopies& copies, const juce::String& version)
    {
        // A difference is enough, whichever version is higher: loaded 1.5 against the server's 1.4
        // counts as an update, as does 1.3. With nothing loaded there is none.
        auto* loaded = copies.loaded();
        return loaded != nullptr && loaded->version != version;
    }

    // Used by statusText when no copy is loaded. A state outside these three gives an empty text,
    // which leaves the status cell blank.
    juce::String notInstalledText (const juce::String& lang, const juce::String& state)
    {
        if (state == "owned")        return pageText (lang, "ownedNot");
        if (state == "subscription") return pageText (lang, "subNot");
        if (state == "courtesy")     return pageText (lang, "courtesyNot");
        return {};
    }

    // Builds one object of the JSON answer from a server record and the copies on disk.
    // listCopiesOffline calls it with an empty record, whose absent fields become empty strings.
    juce::var jsonRow (const juce::var& record, const PluginCopies& copies)
    {
        juce::Array<juce::var> installed;

        for (auto& copy : copies.copies)
        {
            // Owned once juce::var wraps it below, as DynamicObject is reference counted; the same
            // holds for row.
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("place", copy.place);
            entry->setProperty ("path", copy.bundle.getFullPathName());
            entry->setProperty ("version", copy.version);
            installed.add (juce::var (entry));
        }

        auto* row = new juce::DynamicObject();

        for (auto* field : { "id", "name", "line", "state", "version" })
            row->setProperty (field, record.getProperty (field, {}).toString());

        row->setProperty ("installed", installed);
        row->setProperty ("loaded", copies.loaded() != nullptr ? juce::var (copies.loaded()->place) : juce::var());
        row->setProperty ("update", hasUpdate (copies, record.getProperty ("version", {}).toString()));
        return juce::var (row);
    }

    // Every copy's version with its folder, the one hosts load marked when there are several.
    juce::String installedText (const juce::String& lang, const PluginCopies& copies)
    {
        juce::StringArray parts;

        for (auto& copy : copies.copies)
        {
            auto part = commandText (lang, "copyIn", { copy.version, copy.bundle.getParentDirectory().getFullPathName() });
            // parts is empty just for the first copy, so with two copies the first gets the
            // "hostsLoadIt" text and the second follows plain after "; ". A single copy gets no
            // mark.
            parts.add (parts.isEmpty() && copies.copies.size() > 1 ? commandText (lang, "hostsLoadIt", { part }) : part);
        }

        return parts.joinIntoString ("; ");
    }

    juce::String statusText (const juce::String& lang, const juce::var& record, const PluginCopies& copies)
    {
        auto version = record.getProperty ("version", {}).toString();

        // The null case has to leave first, as the last line dereferences loaded().
        if (copies.loaded() == nullptr)
            return notInstalledText (lang, record.getProperty ("state", {}).toString());

        if (hasUpdate (copies, version))
            return pageText (lang, "updateAvailable", { version });

        return pageText (lang, "installed", { copies.loaded()->version });
    }

    // Declared ahead because listCopiesOffline calls it before its definition.
    void printTable (const std::vector<juce::StringArray>& rows);

    // Without the account server the copies on this computer are still known:
    // they are listed (what the account has is not), and the exit says why.
    int listCopiesOffline (const CommandContext& context, bool json)
    {
        auto& lang = context.lang;
        juce::Array<juce::var> jsonRows;
        std::vector<juce::StringArray> table { { commandText (lang, "columnPlugin"), commandText (lang, "columnInstalled") } };

        for (auto& copies : findInstalledCopies (context.folders))
        {
            auto* plugin = findPlugin (copies.plugin);

            // A plugin the catalog does not know is skipped: with no server record, its id, name
            // and line can come from nowhere else.
            if (copies.loaded() == nullptr || plugin == nullptr)
                continue;

            auto row = jsonRow (juce::var (new juce::DynamicObject()), copies);
            auto* fields = row.getDynamicObject();

            // The empty record made state and version empty strings, and update true, since a
            // loaded 1.2 differs from "". They are removed so the answer does not claim what the
            // account alone knows.
            for (auto* accountOnly : { "state", "version", "update" })
                fields->removeProperty (accountOnly);

            fields->setProperty ("id", plugin->id);
            fields->setProperty ("name", plugin->name);
            fields->setProperty ("line", plugin->line);
            jsonRows.add (row);
            table.push_back ({ plugin->name, installedText (lang, copies) });
        }

        if (json)
            printAnswer (juce::JSON::toString (juce::var (jsonRows), true));
        else
            printTable (table);

        // Both messages go to standard error, so JSON on standard output stays parsable. The exit
        // code is 4 (serverUnreachable) although a list was printed.
        auto exitCode = reportAccountError (context, "network");
        printMessage (commandText (lang, "offlineCopies"));
        return exitCode;
    }

    void printTable (const std::vector<juce::StringArray>& rows)
    {
        // Widths are counted in characters over all rows, the heading included. The vector grows
        // as columns appear, so both the two-column and the six-column table fit.
        std::vector<int> widths;

        for (auto& row : rows)
            for (int i = 0; i < row.size(); ++i)
            {
                if ((int) widths.size() <= i)
                    widths.push_back (0);

                widths[(size_t) i] = juce::jmax (widths[(size_t) i], row[i].length());
            }

        for (auto& row : rows)
        {
            juce::String line;

            // A cell is padded to its column's widest plus 2, except the last of a row: with a
            // widest cell of 7, "list" takes 9 characters.
            for (int i = 0; i < row.size(); ++i)
                line << (i + 1 < row.size() ? row[i].paddedRight (' ', widths[(size_t) i] + 2) : row[i]);

            // An empty last cell would otherwise leave the padding of the one before it at the
            // line's end.
            printAnswer (line.trimEnd());
        }
    }
}

int listCommand (const CommandContext& context, bool json)
{
    auto token = storedTokenOrSay (context);

    if (token.isEmpty())
        return ExitCode::notSignedIn;

    juce::var records;

    // An unreachable server alone falls back to the local copies; other errors, a refused session
    // included, end without a list.
    if (auto error = AccountClient (context.serverAddress, context.lang).plugins (token, records); error.isNotEmpty())
        return error == "network" ? listCopiesOffline (context, json) : reportAccountError (context, error);

    auto& lang = context.lang;
    juce::Array<juce::var> jsonRows;
    std::vector<juce::StringArray> table { { commandText (lang, "columnId"), commandText (lang, "columnPlugin"),
                                             commandText (lang, "columnLine"), commandText (lang, "columnAvailable"),
                                             commandText (lang, "columnStatus"), commandText (lang, "columnInstalled") } };

    // Read once, then looked up for each record. Rows follow the server's records, so a copy whose
    // plugin is not among them gets no row here, unlike in the offline list.
    auto installed = findInstalledCopies (context.folders);

    for (auto& record : *records.getArray())
    {
        auto copies = copiesOf (installed, record.getProperty ("id", {}).toString());

        if (json)
            jsonRows.add (jsonRow (record, copies));
        else
            table.push_back ({ record.getProperty ("id", {}).toString(), record.getProperty ("name", {}).toString(),
                               record.getProperty ("line_name", {}).toString(), record.getProperty ("version", {}).toString(),
                               statusText (lang, record, copies), installedText (lang, copies) });
    }

    // Printed as one array after the loop, so a script gets [] when there are no records; the
    // table then has its heading alone.
    if (json)
        printAnswer (juce::JSON::toString (juce::var (jsonRows), true));
    else
        printTable (table);

    return ExitCode::done;
}
