// Quits while one background call waits, the way the program's main view does
// when its window closes, and says how long the stop took:
//   quit-probe download|manual|install|stubborn SERVER DATA_FOLDER [EXECUTABLE]
// download: a plugin archive whose body stalls; manual: a manual whose server
// never answers; install: an install whose helper (EXECUTABLE) keeps running;
// stubborn: work that never looks at the stop request. Prints "stopped MS" and
// ends with 0 the way the program does, or dies if anything aborts.
#include "BackgroundCalls.h"
#include "install/InstallJob.h"
#include "services/Download.h"
#include "services/Manuals.h"

#include <cstdlib>
#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 4)
        return 2;

    const juce::String kind (argv[1]), server (argv[2]);
    juce::ScopedJuceInitialiser_GUI juce;

    auto folders = makeFolders();
    folders.dataFolder = juce::File (argv[3]);
    auto executable = juce::File (argc > 4 ? argv[4] : "");

    auto calls = std::make_unique<BackgroundCalls>();
    calls->later ([] (juce::var) {}, [=]() -> juce::var
    {
        if (kind == "download")
            return downloadToFile (server + "/stall-body", "tok", folders.dataFolder.getChildFile ("downloads/a.zip"), DownloadOptions {}).error;

        if (kind == "manual")
            return fetchManual (folders, server, "tok", "kestrune").getFullPathName();

        if (kind == "install")
            return runInstall (folders, server, "tok", { { "kestrune-summit", "1.0" } }, executable);

        juce::Thread::sleep (8000);
        return {};
    });

    // Long enough for the request to reach the server, or the helper to start.
    juce::Thread::sleep (1500);

    auto started = juce::Time::getMillisecondCounter();
    calls.reset();
    std::cout << "stopped " << (juce::Time::getMillisecondCounter() - started) << std::endl;

    // What the program's shutdown does with work that is still running.
    if (BackgroundCalls::hasAbandonedWork())
        std::_Exit (0);

    return 0;
}
