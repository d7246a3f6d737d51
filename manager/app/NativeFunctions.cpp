#include "NativeFunctions.h"
#include "Result.h"
#include "install/InstallJob.h"
#include "install/InstalledVersions.h"
#include "services/Config.h"
#include "services/Links.h"
#include "services/Manuals.h"
#include "services/TokenStore.h"

using Arguments = juce::Array<juce::var>;
using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;

static juce::var firstArgument (const Arguments& arguments)
{
    return arguments.isEmpty() ? juce::var() : arguments.getReference (0);
}

// A failed install names the items it left out: { ok, error, failed: [{ plugin, error }] }.
static juce::var withFailures (juce::var result, const std::vector<ItemFailure>& failures)
{
    if (failures.empty() || ! result.isObject())
        return result;

    juce::Array<juce::var> list;

    for (auto& failure : failures)
        list.add (makeObject ({ { "plugin", failure.plugin }, { "error", failure.error } }));

    result.getDynamicObject()->setProperty ("failed", list);
    return result;
}

juce::WebBrowserComponent::Options withNativeFunctions (juce::WebBrowserComponent::Options options, NativeHost& host)
{
    auto* v = &host;

    // The stop request of the latest install, read and replaced on the message thread only.
    auto installStop = std::make_shared<std::shared_ptr<StopRequest>>();

    return options
        .withNativeFunction ("config", [v] (const Arguments&, Completion done)
        {
            done (config (v->getFolders()));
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
            auto token = firstArgument (arguments);
            v->laterForToken (std::move (done), [folders, token] { setToken (folders, token); return juce::var (true); });
        })
        .withNativeFunction ("installed", [v] (const Arguments&, Completion done)
        {
            auto folders = v->getFolders();
            v->later (std::move (done), [folders] { return readInstalledVersions (folders); });
        })
        .withNativeFunction ("install", [v, installStop] (const Arguments& arguments, Completion done)
        {
            auto folders = v->getFolders();
            auto items = parseInstallItems (firstArgument (arguments));
            auto send = v->pageEvents();
            auto stop = std::make_shared<StopRequest>();
            *installStop = stop;

            v->later (std::move (done), [folders, items, send, stop]
            {
                StopScope scope (stop);
                auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
                auto token = readSessionToken (folders);
                auto progress = [send] (const InstallProgress& p) { send ("installProgress", progressPayload (p)); };
                std::vector<ItemFailure> failures;
                auto error = runInstall (folders, accountServerAddress(), token, items, executable, progress, &failures);
                return withFailures (makeResult (error), failures);
            });
        })
        .withNativeFunction ("cancelInstall", [installStop] (const Arguments&, Completion done)
        {
            if (*installStop != nullptr)
                (*installStop)->request();

            done (true);
        })
        .withNativeFunction ("openUrl", [v] (const Arguments& arguments, Completion done)
        {
            if (! arguments.isEmpty())
            {
                auto address = arguments.getReference (0).toString();
                auto send = v->pageEvents();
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
                return openManualWork (folders, lineId, [send, lineId] (const juce::File& manual)
                {
                    send ("manualOpenFailed", makeObject ({ { "line", lineId }, { "path", manual.getFullPathName() } }));
                });
            });
        });
}
