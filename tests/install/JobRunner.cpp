// Runs one install job as the calling user, the way the program's background
// call does, and prints its error code ("ok" for success):
//   install-job-runner [--progress FILE] DATA_FOLDER SERVER TOKEN EXECUTABLE PLUGIN=VERSION...
// With --progress, every progress report goes to FILE as one line of JSON.
#include "install/InstallJob.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <fstream>
#include <iostream>

int main (int argc, char** argv)
{
    juce::File progressFile;

    if (argc > 2 && juce::String (argv[1]) == "--progress")
    {
        progressFile = juce::File (argv[2]);
        argc -= 2;
        argv += 2;
    }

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

    std::ofstream progressLines;

    if (progressFile != juce::File())
        progressLines.open (progressFile.getFullPathName().toStdString());

    InstallProgressSink progress;

    if (progressLines.is_open())
        progress = [&progressLines] (const InstallProgress& p)
        {
            progressLines << juce::JSON::toString (progressPayload (p), true) << std::endl;
        };

    auto error = runInstall (folders, argv[2], argv[3], items, juce::File (argv[4]), progress);
    std::cout << (error.isEmpty() ? "ok" : error.toStdString()) << std::endl;
    return error.isEmpty() ? 0 : 1;
}
