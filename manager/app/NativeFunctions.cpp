/*
 * Connects the page's calls to the program: each name registered here becomes a function the page
 * can call, answered through its completion. Short work runs on the message thread and answers
 * before the handler returns. Token, folder, job and manual work goes to the host's workers as a
 * lambda, whose return value becomes the answer. Such work carries copies of the folders,
 * arguments and event sender, so it reaches back to neither the host nor the argument array. The
 * three job functions fill different lists of one request type, then share a start routine and the
 * stop request that cancelInstall uses.
 */
#include "NativeFunctions.h"
#include "Result.h"
#include "install/Copies.h"
#include "install/FlatpakHosts.h"
#include "install/InstallJob.h"
#include "install/Job.h"
#include "platform/Platform.h"
#include "install/InstalledVersions.h"
#include "services/Config.h"
#include "services/Links.h"
#include "services/Manuals.h"
#include "services/TokenStore.h"

using Arguments = juce::Array<juce::var>;
using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;

// A call without arguments gives a void value, so handlers need no length check: as text it is
// empty, and idsOf makes an empty list of it.
static juce::var firstArgument (const Arguments& arguments)
{
    return arguments.isEmpty() ? juce::var() : arguments.getReference (0);
}

// The place named by the second argument, else the one chosen in the settings.
static Place placeArgument (const Arguments& arguments, const Folders& folders)
{
    // Stays empty both when the page sent fewer than two arguments and when the name gives no
    // place.
    auto named = arguments.size() > 1 ? placeFromName (arguments.getReference (1).toString()) : std::nullopt;
    // value_or takes a ready value, so the chosen place is looked up even when the page named one.
    return named.value_or (chosenPlace (folders));
}

// Anything but an array gives an empty list. Elements become text in their order, duplicates kept:
// ["a", 7, "a"] gives "a", "7", "a".
static juce::StringArray idsOf (const juce::var& argument)
{
    juce::StringArray ids;

    if (auto* array = argument.getArray())
        for (auto& element : *array)
            ids.add (element.toString());

    return ids;
}

// One job in the background, its progress sent to the page as it goes; the
// page's Cancel makes its stop request.
static void startJob (NativeHost& host, Completion done, const JobRequest& request, std::shared_ptr<StopRequest> stop)
{
    // Taken here because senders may be asked for on the message thread only; the work below then
    // owns its copy of the folder record as well.
    auto folders = host.getFolders();
    auto send = host.pageEvents();

    // The session token is read inside the work, so the job uses the one stored when it begins,
    // not when the page asked for it.
    host.later (std::move (done), [folders, request, send, stop]
    {
        // Declared first and so destroyed last: the scope holds until the job has returned and its
        // payload is built.
        StopScope scope (stop);
        // The helper is the command-line program, the one polkit's action names.
        JobContext context { accountServerAddress(), readSessionToken (folders), platform::commandLineProgram() };
        // The sender may be called off the message thread, so progress reaches the page while the
        // job's own answer is still pending.
        auto progress = [send] (const InstallProgress& p) { send ("installProgress", progressPayload (p)); };
        return jobResultPayload (runJob (folders, context, request, progress, workShouldStop));
    });
}

// The stop request of the latest job, read and replaced on the message thread only.
static std::shared_ptr<StopRequest> newStop (std::shared_ptr<StopRequest>& latest)
{
    // A new object for each job, not a reset of the old one: an earlier job keeps its own request
    // through its shared pointer, so starting another cannot take back a Cancel. From here on
    // Cancel reaches the newest job only.
    latest = std::make_shared<StopRequest>();
    return latest;
}

juce::WebBrowserComponent::Options withNativeFunctions (juce::WebBrowserComponent::Options options, NativeHost& host)
{
    // The handlers keep this address and use it at each call, so the host must outlive the web
    // view built from these options.
    auto* v = &host;

    // The stop request of the latest install, read and replaced on the message thread only.
    auto installStop = std::make_shared<std::shared_ptr<StopRequest>>();

    // The job handlers and cancelInstall hold copies of installStop that point to one slot, so the
    // request a job puts there is the one Cancel finds.
    return options
        .withNativeFunction ("config", [v] (const Arguments&, Completion done)
        {
            done (config (v->getFolders()));
        })
        .withNativeFunction ("setZoom", [v] (const Arguments& arguments, Completion done)
        {
            setZoom (v->getFolders(), firstArgument (arguments));
            // Tells the page that the call is over, not whether the value was accepted.
            done (true);
        })
        .withNativeFunction ("announce", [v] (const Arguments& arguments, Completion done)
        {
            v->announce (firstArgument (arguments).toString());
            done (true);
        })
        .withNativeFunction ("setLanguage", [v] (const Arguments& arguments, Completion done)
        {
            setLanguage (v->getFolders(), firstArgument (arguments));
            done (true);
        })
        .withNativeFunction ("getToken", [v] (const Arguments&, Completion done)
        {
            auto folders = v->getFolders();
            v->laterForToken (std::move (done), [folders] { return getToken (folders); });
        })
        .withNativeFunction ("setToken", [v] (const Arguments& arguments, Completion done)
        {
            auto folders = v->getFolders();
            // Taken out of the array now, since the array is only lent to the handler and the work
            // runs later.
            auto token = firstArgument (arguments);
            v->laterForToken (std::move (done), [folders, token] { setToken (folders, token); return juce::var (true); });
        })
        .withNativeFunction ("installed", [v] (const Arguments&, Completion done)
        {
            auto folders = v->getFolders();
            v->later (std::move (done), [folders] { return readInstalledVersions (folders); });
        })
        .withNativeFunction ("copies", [v] (const Arguments&, Completion done)
        {
            auto folders = v->getFolders();
            v->later (std::move (done), [folders]
            {
                // One look at the folders answers both, so the versions and the
                // copies always describe the same moment.
                auto copies = findInstalledCopies (folders);
                // The Flatpak hosts come from a search of their own, made after the copies were
                // found; only the first two entries share one look.
                return makeObject ({ { "copies", copiesPayload (copies) },
                                     { "installed", installedVersionsOf (copies) },
                                     { "flatpak", flatpakHostsPayload (findFlatpakHosts (folders)) } });
            });
        })
        .withNativeFunction ("setPlace", [v] (const Arguments& arguments, Completion done)
        {
            // A name that gives no place leaves the stored choice as it is, and the page still
            // hears true.
            if (auto place = placeFromName (firstArgument (arguments).toString()))
                setChosenPlace (v->getFolders(), *place);

            done (true);
        })
        .withNativeFunction ("install", [v, installStop] (const Arguments& arguments, Completion done)
        {
            // The place is settled now, so a later setPlace does not move a job that is already
            // waiting.
            JobRequest request { placeArgument (arguments, v->getFolders()), parseInstallItems (firstArgument (arguments)), {}, {} };
            startJob (*v, std::move (done), request, newStop (*installStop));
        })
        .withNativeFunction ("remove", [v, installStop] (const Arguments& arguments, Completion done)
        {
            // For remove(["a", "b"]) the third field holds a and b, the item and back lists stay
            // empty, and the place is the chosen one, as no second argument came.
            JobRequest request { placeArgument (arguments, v->getFolders()), {}, idsOf (firstArgument (arguments)), {} };
            startJob (*v, std::move (done), request, newStop (*installStop));
        })
        .withNativeFunction ("back", [v, installStop] (const Arguments& arguments, Completion done)
        {
            JobRequest request { placeArgument (arguments, v->getFolders()), {}, {}, idsOf (firstArgument (arguments)) };
            startJob (*v, std::move (done), request, newStop (*installStop));
        })
        .withNativeFunction ("cancelInstall", [installStop] (const Arguments&, Completion done)
        {
            // Null until the first job starts. Afterwards the slot keeps the last request even
            // when its job has ended, so a late Cancel marks only that one; the next job gets a
            // fresh request.
            if (*installStop != nullptr)
                (*installStop)->request();

            // Answers the cancel call alone; the job still gives its own answer when its work
            // returns.
            done (true);
        })
        .withNativeFunction ("openUrl", [v] (const Arguments& arguments, Completion done)
        {
            if (! arguments.isEmpty())
            {
                auto address = arguments.getReference (0).toString();
                auto send = v->pageEvents();
                // The page hears true either way, so a failure comes as an event, with the address
                // to tell which link it was.
                openExternally (address, [send, address] { send ("linkOpenFailed", makeObject ({ { "url", address } })); });
            }

            done (true);
        })
        .withNativeFunction ("showManualFolder", [v] (const Arguments& arguments, Completion done)
        {
            showManualFolder (v->getFolders(), firstArgument (arguments).toString());
            done (true);
        })
        .withNativeFunction ("openManual", [v] (const Arguments& arguments, Completion done)
        {
            auto folders = v->getFolders();
            auto lineId = firstArgument (arguments).toString();
            auto send = v->pageEvents();

            v->later (std::move (done), [folders, lineId, send]
            {
                // The returned value answers the call, while a manual that fails to open is told
                // by event; the callback owns its sender and line id.
                return openManualWork (folders, lineId, [send, lineId] (const juce::File& manual)
                {
                    send ("manualOpenFailed", makeObject ({ { "line", lineId }, { "path", manual.getFullPathName() } }));
                });
            });
        });
}
