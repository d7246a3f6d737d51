// Runs one install job as the calling user, the way the program's background
// call does, and prints its error code ("ok" for success):
//   install-job-runner DATA_FOLDER SERVER TOKEN EXECUTABLE PLUGIN=VERSION...
#include "install/InstallJob.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 5)
        return 2;

    // The program ignores SIGPIPE, and a thread of it may block signals.
    std::signal (SIGPIPE, SIG_IGN);
    sigset_t blocked;
    sigemptyset (&blocked);
    sigaddset (&blocked, SIGUSR1);
    pthread_sigmask (SIG_BLOCK, &blocked, nullptr);

    juce::ScopedJuceInitialiser_GUI juce;

    auto folders = makeFolders();
    folders.dataFolder = juce::File (argv[1]);

    std::vector<InstallItem> items;

    for (int i = 5; i < argc; ++i)
    {
        juce::String item (argv[i]);
        items.push_back ({ item.upToFirstOccurrenceOf ("=", false, false), item.fromFirstOccurrenceOf ("=", false, false) });
    }

    auto error = runInstall (folders, argv[2], argv[3], items, juce::File (argv[4]));
    std::cout << (error.isEmpty() ? "ok" : error.toStdString()) << std::endl;
    return error.isEmpty() ? 0 : 1;
}
