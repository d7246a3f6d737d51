// Runs one job as the calling user, the way the program's background call does,
// and prints its error code ("ok" for success):
//   install-job-runner [--progress FILE] [--place user|system] [--items] [--cancel-after MS]
//                      DATA_FOLDER SERVER TOKEN EXECUTABLE ITEM...
// An ITEM is PLUGIN=VERSION (install), remove:PLUGIN or back:PLUGIN. With
// --progress, every progress report goes to FILE as one line of JSON; with
// --items, a line "PLUGIN OPERATION CODE" follows for every item; with
// --cancel-after, the job is cancelled (as the page's Cancel does) after MS.
#include "install/Job.h"
#include "BackgroundCalls.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <thread>
#include <fstream>
#include <iostream>

int main (int argc, char** argv)
{
    juce::File progressFile;
    auto place = Place::system;
    bool listItems = false;
    int cancelAfterMs = -1;

    for (;;)
    {
        auto option = argc > 1 ? juce::String (argv[1]) : juce::String();

        if (option == "--progress" && argc > 2)       progressFile = juce::File (argv[2]);
        else if (option == "--place" && argc > 2)     place = placeFromName (argv[2]).value_or (Place::system);
        else if (option == "--items")                 { listItems = true; --argc; ++argv; continue; }
        else if (option == "--cancel-after" && argc > 2) cancelAfterMs = juce::String (argv[2]).getIntValue();
        else                                          break;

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

    JobRequest request;
    request.place = place;

    for (int i = 5; i < argc; ++i)
    {
        juce::String item (argv[i]);

        if (item.startsWith ("remove:"))     request.remove.add (item.fromFirstOccurrenceOf (":", false, false));
        else if (item.startsWith ("back:"))  request.back.add (item.fromFirstOccurrenceOf (":", false, false));
        else                                 request.install.push_back ({ item.upToFirstOccurrenceOf ("=", false, false),
                                                                          item.fromFirstOccurrenceOf ("=", false, false) });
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

    auto cancel = std::make_shared<StopRequest>();
    std::thread canceller;

    if (cancelAfterMs >= 0)
        canceller = std::thread ([cancel, cancelAfterMs] { juce::Thread::sleep (cancelAfterMs); cancel->request(); });

    JobResult result;

    {
        StopScope scope (cancel);
        result = runJob (folders, { argv[2], argv[3], juce::File (argv[4]) }, request, progress, [] { return workShouldStop(); });
    }

    if (canceller.joinable())
        canceller.join();

    std::cout << (result.ok() ? "ok" : result.error.toStdString()) << std::endl;

    if (listItems)
        for (auto& item : result.items)
            std::cout << item.plugin << " " << operationName (item.operation) << " " << (item.error.isEmpty() ? "ok" : item.error) << std::endl;

    return result.ok() ? 0 : 1;
}
