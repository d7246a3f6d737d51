#include "Manuals.h"
#include "PublisherSignature.h"
#include "Config.h"
#include "Download.h"
#include "TokenStore.h"
#include "../BackgroundCalls.h"
#include "../Result.h"
#include "../install/Catalog.h"
#include "../platform/Platform.h"

#include <juce_events/juce_events.h>

namespace
{
    constexpr juce::int64 largestManual = juce::int64 (256) << 20;

    juce::String manualFileName (const juce::String& lineId)
    {
        return "Manual " + lineId.substring (0, 1).toUpperCase() + lineId.substring (1) + ".pdf";
    }

    // Opens the file on the message thread, if it is still there by then. The
    // opener's end is heard on a thread of its own: a failure (no program for
    // the file, or no opener at all) is told with the file.
    struct OpenManualMessage final : public juce::CallbackMessage
    {
        OpenManualMessage (juce::File f, ManualOpenFailed failed) : file (std::move (f)), openFailed (std::move (failed)) {}

        void messageCallback() override
        {
            if (! file.existsAsFile())
                return;

            auto whenEnded = [manual = file, failed = openFailed] (int exitCode)
            {
                if (exitCode != 0 && failed != nullptr)
                    failed (manual);
            };

            if (! platform::openWithDefaultHandler (file.getFullPathName(), whenEnded) && openFailed != nullptr)
                openFailed (file);
        }

        juce::File file;
        ManualOpenFailed openFailed;
    };
}

juce::File fetchManual (const Folders& folders, const juce::String& serverAddress,
                        const juce::String& token, const juce::String& lineId)
{
    if (lineId.isEmpty() || ! isKnownLine (lineId))
        return {};

    auto manuals = folders.dataFolder.getChildFile ("manuals");
    auto manual = manuals.getChildFile (manualFileName (lineId));
    auto incoming = manuals.getChildFile (lineId + ".new");

    // A manual is a PDF of a few MB: far less is enough to refuse a body that never ends.
    DownloadOptions options;
    options.largestBody = largestManual;
    auto download = downloadToFile (serverAddress + "/v1/manual/" + lineId, token, incoming, options);

    if (download.error.isNotEmpty())
        return manual;

    // A wrong digest is refused, and so is a copy the publisher did not sign:
    // the person's viewer opens it, and PDF viewers have had their faults.
    auto& digest = download.announced;

    if ((isValidDigest (digest) && ! download.sha256.equalsIgnoreCase (digest))
        || ! isSignedByPublisher (manualStatement (lineId, download.sha256), download.signature))
    {
        incoming.deleteFile();
        return manual;
    }

    // A viewer holding the earlier copy keeps it in place; the ".new" file waits
    // for the next request.
    if (! manual.exists() || manual.deleteFile())
        incoming.moveFileTo (manual);

    return manual;
}

juce::var openManualWork (const Folders& folders, const juce::String& lineId, ManualOpenFailed openFailed)
{
    auto manual = fetchManual (folders, accountServerAddress(), readSessionToken (folders), lineId);

    if (manual.getFullPathName().isEmpty() || ! manual.existsAsFile())
        return makeResult ("not_available");

    // Nothing opens for a program that is quitting.
    if (workShouldStop())
        return makeResult ("not_available");

    // Posted before the answer, so the open runs before the page hears back.
    (new OpenManualMessage (manual, std::move (openFailed)))->post();
    return makeResult ({});
}

void showManualFolder (const Folders& folders, const juce::String& lineId)
{
    auto folder = folders.dataFolder.getChildFile ("manuals");

    if (lineId.isNotEmpty() && isKnownLine (lineId) && folder.isDirectory())
        platform::openWithDefaultHandler (folder.getFullPathName());
}
