/*
 * Picks a message by key and language from constant tables and fills in the caller's values.
 * commandText() finds the row, takes its English or Portuguese column and passes the text to
 * fillIn(), which replaces {1}, {2} and so on; helpText() does the same with a whole usage text
 * and one value. Any language other than "pt" gets English. Nothing here is changed at run time,
 * so the two functions can be called in any order and share only the read-only texts.
 */
#include "CommandTexts.h"
#include "PageTexts.h"
#include "../platform/Platform.h"

namespace
{
    // One message under its key, in both languages. The pointers refer to string literals, so rows
    // own nothing and need no clean-up. A row must give both texts, because commandText() has no
    // fallback from one language to the other.
    struct Row { const char* key; const char* en; const char* pt; };

    // Places are numbered by the order of the caller's values, not by where they stand in the
    // sentence. In "waitingForJobOf" the caller passes the folder and then the holder, so {2}
    // comes before {1} in the text. Both languages of a row must use the same numbers for the same
    // values. Keys must stay unique, as the search stops at the first match.
    const Row rows[] {
        { "badArgument",       "kestrune-access: \"{1}\" is not understood here. See kestrune-access --help.",
                               "kestrune-access: \"{1}\" não é entendido aqui. Veja kestrune-access --help." },
        { "missingArgument",   "kestrune-access: {1} is missing. See kestrune-access --help.",
                               "kestrune-access: falta {1}. Veja kestrune-access --help." },
        { "notACommand",       "kestrune-access: \"{1}\" is not a command. See kestrune-access --help.",
                               "kestrune-access: \"{1}\" não é um comando. Veja kestrune-access --help." },
        { "notACommandNearest","kestrune-access: \"{1}\" is not a command. Did you mean \"{2}\"? See kestrune-access --help.",
                               "kestrune-access: \"{1}\" não é um comando. Você quis dizer \"{2}\"? Veja kestrune-access --help." },
        { "signedIn",          "Signed in as {1}.",
                               "Você entrou como {1}." },
        { "noPassword",        "No password was given.",
                               "Nenhuma senha foi informada." },
        { "notSignedIn",       "Not signed in. Sign in first: kestrune-access sign-in EMAIL",
                               "Você não entrou. Entre primeiro: kestrune-access sign-in EMAIL" },
        { "sessionRefused",    "The session has ended. Sign in again: kestrune-access sign-in EMAIL",
                               "A sessão terminou. Entre de novo: kestrune-access sign-in EMAIL" },
        { "notInAccount",      "{1}: not among the plugins of this account.",
                               "{1}: não está entre os plugins desta conta." },
        { "removed",           "{1}: removed from {2}.",
                               "{1}: removido de {2}." },
        { "tryForMe",          "To install only for you, without an administrator, add --for-me.",
                               "Para instalar só para você, sem administrador, acrescente --for-me." },
        { "stopped",           "Stopped.",
                               "Interrompido." },
        { "waitingForJob",     "Another install is writing to {1}; waiting for it to finish.",
                               "Outra instalação está gravando em {1}; aguardando o fim dela." },
        { "offlineCopies",     "The account's plugins cannot be reached: these are the copies on this computer.",
                               "Os plugins da conta não puderam ser consultados: estas são as cópias neste computador." },
        { "waitingForJobOf",   "Another install, by {2}, is writing to {1}; waiting for it to finish.",
                               "Outra instalação, de {2}, está gravando em {1}; aguardando o fim dela." },
        { "noDisplay",         "Kestrune Access cannot show its window: no display is set (DISPLAY). The commands need none: see kestrune-access --help.",
                               "O Kestrune Access não pode mostrar a janela: nenhuma tela foi definida (DISPLAY). Os comandos não precisam de uma: veja kestrune-access --help." },
        { "displayUnreachable","Kestrune Access cannot show its window: the display \"{1}\" cannot be opened. The commands need none: see kestrune-access --help.",
                               "O Kestrune Access não pode mostrar a janela: a tela \"{1}\" não pode ser aberta. Os comandos não precisam de uma: veja kestrune-access --help." },
        { "windowMissing",     "Kestrune Access cannot show its window: its program {1} cannot be started. The commands work without it: see kestrune-access --help.",
                               "O Kestrune Access não pode mostrar a janela: o programa {1} não pode ser iniciado. Os comandos funcionam sem ele: veja kestrune-access --help." },
        { "columnId",          "Id",        "Id" },
        { "columnPlugin",      "Plugin",    "Plugin" },
        { "columnLine",        "Line",      "Linha" },
        { "columnAvailable",   "Available", "Disponível" },
        { "columnStatus",      "Status",    "Situação" },
        { "columnInstalled",   "Installed", "Instalado" },
        { "copyIn",            "{1} in {2}",
                               "{1} em {2}" },
        { "hostsLoadIt",       "{1} (hosts load it)",
                               "{1} (os programas carregam esta)" },
    };

    // One literal joined from many lines, with {1} standing for the person's own plugin folder.
    // The exit statuses are written out by hand, so a changed ExitCode value has to be changed
    // here and in helpPt as well. The last newline is cut off by CommandRunner before printing.
    const char* const helpEn =
        "Usage:\n"
        "  kestrune-access                        open the plugin manager's window\n"
        "  kestrune-access sign-in EMAIL          sign in (the password is read from standard input,\n"
        "                                         or asked for without echo on a terminal)\n"
        "  kestrune-access sign-out               sign out\n"
        "  kestrune-access list [--json]          the plugins of the account and where they are installed\n"
        "  kestrune-access install [--for-me] (--all | PLUGIN_ID...)\n"
        "  kestrune-access update  [--for-me] --all\n"
        "  kestrune-access remove  [--for-me] PLUGIN_ID...\n"
        "  kestrune-access back    [--for-me] PLUGIN_ID...   go back to the previous version\n"
        "  kestrune-access --help | --version\n"
        "\n"
        "Without --for-me plugins go to the folder for everyone on this computer, with one\n"
        "administrator prompt per command; with --for-me to {1}, without any.\n"
        "Exit status: 0 done, 1 something failed, 2 bad usage, 3 not signed in or the session\n"
        "was refused, 4 the account server cannot be reached, 130 stopped with Ctrl-C.\n";

    // Must list the same commands, options and exit statuses as helpEn, line for line, and keep
    // its single place {1}, since helpText() fills both texts with the same one value.
    const char* const helpPt =
        "Uso:\n"
        "  kestrune-access                        abre a janela do gerenciador de plugins\n"
        "  kestrune-access sign-in EMAIL          entra (a senha é lida da entrada padrão,\n"
        "                                         ou pedida sem eco num terminal)\n"
        "  kestrune-access sign-out               sai\n"
        "  kestrune-access list [--json]          os plugins da conta e onde estão instalados\n"
        "  kestrune-access install [--for-me] (--all | PLUGIN_ID...)\n"
        "  kestrune-access update  [--for-me] --all\n"
        "  kestrune-access remove  [--for-me] PLUGIN_ID...\n"
        "  kestrune-access back    [--for-me] PLUGIN_ID...   volta para a versão anterior\n"
        "  kestrune-access --help | --version\n"
        "\n"
        "Sem --for-me os plugins vão para a pasta de todos neste computador, com um pedido de\n"
        "autorização de administrador por comando; com --for-me para {1}, sem nenhum.\n"
        "Código de saída: 0 feito, 1 algo falhou, 2 uso errado, 3 sem sessão ou sessão recusada,\n"
        "4 o servidor da conta não responde, 130 interrompido com Ctrl-C.\n";
}

// Values beyond the places in the text are allowed: CommandRunner passes the typed word and the
// nearest command for every usage problem, though "notACommand" has only {1}. With "lsit" and
// "list", "notACommandNearest" asks whether "list" was meant.
juce::String commandText (const juce::String& lang, const juce::String& key, const juce::StringArray& values)
{
    // A plain search from the top is enough for a table this small. The literals hold accented
    // letters, so they must be decoded as UTF-8; the plain String constructor expects ASCII.
    for (auto& row : rows)
        if (key == row.key)
            return fillIn (juce::String::fromUTF8 (lang == "pt" ? row.pt : row.en), values);

    // Reached only when a key has no row, which is a mistake in the calling code. A debug build
    // stops here, while a release build goes on with an empty text.
    jassertfalse;
    return {};
}

// Chooses between the two usage texts by the same rule as commandText(), without a key. The text
// keeps its trailing newline, so a caller that adds its own has to trim it.
juce::String helpText (const juce::String& lang)
{
    // The folder is asked of the platform layer at each call instead of being written into the
    // texts, so that one pair of texts serves every platform.
    return fillIn (juce::String::fromUTF8 (lang == "pt" ? helpPt : helpEn), { platform::userVst3FolderAsWritten() });
}
