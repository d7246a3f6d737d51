// A separate process of the same person, for the tests: it starts with no key
// in memory, so it sees only what the stores kept.
//   token-store-probe set <data folder> <token>
//   token-store-probe read <data folder> <expected token>
//   token-store-probe none <data folder>
//   token-store-probe concurrent <data folder> <expected token>
// Exit code 0 when the read matched; the token itself is never printed.

#include "services/TokenStore.h"

#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

int main (int argc, char* argv[])
{
    const juce::String command (argc > 1 ? argv[1] : "");

    if (argc != (command == "none" ? 3 : 4))
    {
        std::cerr << "usage: token-store-probe set|read|concurrent <data folder> <token>, or none <data folder>\n";
        return 2;
    }

    Folders folders;
    folders.dataFolder = juce::File (juce::String::fromUTF8 (argv[2]));
    const auto token = command == "none" ? juce::String() : juce::String::fromUTF8 (argv[3]);

    if (command == "set")
    {
        setToken (folders, token);
        return 0;
    }

    if (command == "read" || command == "none")
    {
        const auto matches = readSessionToken (folders) == token;

        if (! matches)
            std::cerr << (token.isEmpty() ? "a token was read\n" : "the stored token differs from the expected one\n");

        return matches ? 0 : 1;
    }

    if (command == "concurrent")
    {
        // Every thread asks before any key is known, so all of them race for it.
        std::atomic<int> mismatches { 0 };
        std::vector<std::thread> readers;

        for (int i = 0; i < 8; ++i)
            readers.emplace_back ([&] { if (readSessionToken (folders) != token) ++mismatches; });

        for (auto& reader : readers)
            reader.join();

        if (mismatches > 0)
            std::cerr << mismatches << " of 8 concurrent reads differ from the expected token\n";

        return mismatches == 0 ? 0 : 1;
    }

    std::cerr << "unknown command\n";
    return 2;
}
