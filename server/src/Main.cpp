/*
 * Turns the command line into the usage text, an admin command or the running server, and returns
 * the chosen function's result as the exit code.
 */
#include "CommandLine.h"

#include <cstdio>
#include <cstring>

int main (int argc, char** argv)
{
    std::vector<std::string> args (argv + 1, argv + argc);

    if (! args.empty() && (args[0] == "--help" || args[0] == "-h"))
    {
        std::printf ("usage: kestrune-account-server [serve] --data DIR [--listen 127.0.0.1 | --listen unix:PATH] [--port 8787]\n"
                     "           [--outbox DIR] [--smtp smtp://HOST:PORT] [--smtp-from ADDR]\n"
                     "           [--tls-cert FILE --tls-key FILE] [--no-demo] [--threads N]\n"
                     "           [--plugins DIR] [--windows-plugins DIR] [--manuals DIR] [--leaked-passwords FILE]\n"
                     "           [--database postgresql://...] [--archives DIR] [--code-key FILE]\n"
                     "           [--accel-redirect /internal/] [--trusted-proxy ADDR]\n"
                     "       kestrune-account-server admin --data DIR [--database URL] <command> (admin --help for the commands)\n");
        return 0;
    }

    // Only the first argument was tested for help above, so "admin --help" arrives here and is
    // passed on as "--help".
    if (! args.empty() && args[0] == "admin")
        return kestrune::runAdmin ({ args.begin() + 1, args.end() });

    // The word is optional: once it is removed, "serve --data DIR" and "--data DIR" reach
    // runServe() as the same arguments.
    if (! args.empty() && args[0] == "serve")
        args.erase (args.begin());

    return kestrune::runServe (args);
}
