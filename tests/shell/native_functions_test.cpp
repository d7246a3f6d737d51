/*
 * Calls the native functions offered to the page without showing a browser. Harness builds the
 * browser options with withNativeFunctions, and the tests take the registered functions from those
 * options and invoke them directly. TestHost supplies the folders, background calls and page
 * events behind them, and records what would have reached the page or the window. Answers arrive
 * through a completion, so the message loop has to be pumped with runMessagesUntil before a result
 * is looked at.
 */
#include "NativeFunctions.h"
#include "TestMessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    // Uses real BackgroundCalls and PageEvents objects, so order and threading are under test too;
    // only the ends, the page and the window's announcements, are replaced by lists.
    struct TestHost final : NativeHost
    {
        const Folders& getFolders() const override { return folders; }

        void later (BackgroundCalls::Completion completion, BackgroundCalls::Work work) override
        {
            calls.later (std::move (completion), std::move (work));
        }

        // Token work goes to an object of its own, so the order checked among the other calls says
        // nothing about it.
        void laterForToken (BackgroundCalls::Completion completion, BackgroundCalls::Work work) override
        {
            tokenCalls.later (std::move (completion), std::move (work));
        }

        PageEvents::Sender pageEvents() override { return events.sender(); }

        void announce (const juce::String& text) override { announced.add (text); }

        // Declared first and so destroyed last, after the calls whose work may still read the
        // folders.
        Folders folders;
        BackgroundCalls calls;
        BackgroundCalls tokenCalls { "Token" };
        juce::StringArray announced;

        // What reached the page, as "name:payload", on the message thread.
        juce::StringArray emitted;
        // Declared after emitted, which its callback fills: members are destroyed in reverse
        // order, so the list outlives the callback.
        PageEvents events { [this] (const juce::Identifier& eventId, const juce::var& payload)
                            {
                                // The second argument puts the JSON on one line, which lets the
                                // tests compare whole payloads as text.
                                emitted.add (eventId.toString() + ":" + juce::JSON::toString (payload, true));
                            } };
    };

    struct Harness
    {
        // The folders are set before the functions are built on the host, so no function is made
        // while they still have their defaults.
        Harness()
        {
            host.folders.dataFolder = temporary.folder.getChildFile ("data");
            host.folders.commonVst3Folder = temporary.folder.getChildFile ("vst3");
            host.folders.stagingFolder = temporary.folder.getChildFile ("staging");
            options = withNativeFunctions ({}, host);
        }

        /** Calls a registered function and waits for its single answer. */
        juce::var call (const juce::String& name, juce::Array<juce::var> arguments = {})
        {
            auto& functions = options.getNativeFunctions();
            auto found = functions.find (juce::Identifier (name));
            EXPECT_NE (found, functions.end()) << name;

            // Counted rather than flagged, so that a second answer is noticed as well.
            int answers = 0;
            juce::var answer;
            found->second (arguments, [&] (juce::var value) { ++answers; answer = value; });
            EXPECT_TRUE (runMessagesUntil ([&] { return answers > 0; })) << name;
            // The condition never holds, so this pumps for 20 ms more and gives a wrong second
            // answer the time to arrive before the count is checked.
            runMessagesUntil ([] { return false; }, 20);
            EXPECT_EQ (answers, 1) << name;
            return answer;
        }

        // The order matters at the end: the options with their functions go first, then the host,
        // and the folder is deleted last.
        TemporaryFolder temporary;
        TestHost host;
        juce::WebBrowserComponent::Options options;
    };
}

TEST (NativeFunctions, RegistersExactlyTheSixteenNames)
{
    Harness harness;
    juce::StringArray names;

    for (auto& [name, function] : harness.options.getNativeFunctions())
        names.add (name.toString());

    // Case counts in this sort, so capitals come before small letters. A new function has to be
    // added to the expected list at the place this order gives it.
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ("announce", "back", "cancelInstall", "config", "copies", "getToken", "install", "installed",
                                         "openManual", "openUrl", "remove", "setLanguage", "setPlace", "setToken", "setZoom",
                                         "showManualFolder"));
}

TEST (NativeFunctions, FixedAnswersWhateverTheArguments)
{
    Harness harness;

    // true says only that the call was taken, not that it had an effect: setZoom answers true to
    // "mailto:x@y" as well. Missing, void, numeric and surplus arguments must all be borne.
    for (auto* name : { "setLanguage", "setToken", "openUrl", "setPlace", "cancelInstall", "showManualFolder", "setZoom", "announce" })
        for (auto arguments : { juce::Array<juce::var> {}, juce::Array<juce::var> { juce::var() },
                                juce::Array<juce::var> { 5 }, juce::Array<juce::var> { "mailto:x@y", "extra" } })
            EXPECT_EQ (harness.call (name, arguments), juce::var (true)) << name;
}

TEST (NativeFunctions, ConfigAnswersTheBuildSettings)
{
    Harness harness;
    auto answer = harness.call ("config", { "ignored" });

    // A literal, to be changed together with the program's version.
    EXPECT_EQ (answer["version"].toString(), "1.0.2");
    EXPECT_FALSE (answer["api"].toString().endsWithChar ('/'));
    EXPECT_TRUE (answer["api"].toString().startsWith ("http"));
    EXPECT_TRUE (answer["lang"] == juce::var ("pt") || answer["lang"] == juce::var ("en"));

    auto* object = answer.getDynamicObject();
    ASSERT_NE (object, nullptr);
    // The properties are checked by position as well as by name, so a new setting changes this
    // count and perhaps the indexes below.
    ASSERT_EQ (object->getProperties().size(), 8);
    EXPECT_EQ (object->getProperties().getName (0).toString(), "api");
    EXPECT_EQ (object->getProperties().getName (1).toString(), "version");
    EXPECT_EQ (object->getProperties().getName (2).toString(), "lang");
    EXPECT_EQ (object->getProperties().getName (3).toString(), "place");
    // The place before any choice has been made.
    EXPECT_EQ (answer["place"], juce::var ("system"));
    EXPECT_EQ (object->getProperties().getName (4).toString(), "textScale");
    // Only the range is checked here and only the type for the contrast, while the zoom must be
    // exactly 1.0.
    EXPECT_TRUE ((double) answer["textScale"] >= 0.5 && (double) answer["textScale"] <= 3.0);
    EXPECT_EQ (object->getProperties().getName (5).toString(), "highContrast");
    EXPECT_TRUE (answer["highContrast"].isBool());
    EXPECT_EQ (object->getProperties().getName (6).toString(), "zoom");
    EXPECT_EQ ((double) answer["zoom"], 1.0);
    EXPECT_EQ (object->getProperties().getName (7).toString(), "links");
    EXPECT_TRUE (answer["links"]["manage_subscription"].toString().startsWith ("https://"));
    EXPECT_TRUE (answer["links"]["subscription"].toString().startsWith ("https://"));
}

TEST (NativeFunctions, LanguageAndPlaceChoicesAreKept)
{
    Harness harness;
    harness.call ("setLanguage", { "en" });
    EXPECT_EQ (harness.call ("config")["lang"], juce::var ("en"));
    harness.call ("setLanguage", { "pt" });
    EXPECT_EQ (harness.call ("config")["lang"], juce::var ("pt"));

    harness.call ("setPlace", { "user" });
    EXPECT_EQ (harness.call ("config")["place"], juce::var ("user"));
    // An unknown place is dropped without an error, and the earlier choice stays.
    harness.call ("setPlace", { "elsewhere" });
    EXPECT_EQ (harness.call ("config")["place"], juce::var ("user"));
    // Ends on the place that ConfigAnswersTheBuildSettings expects from a new harness.
    harness.call ("setPlace", { "system" });
    EXPECT_EQ (harness.call ("config")["place"], juce::var ("system"));
}

TEST (NativeFunctions, TheZoomIsKeptWithinItsRange)
{
    Harness harness;

    // What is asked, and the zoom config answers after it.
    const std::vector<std::pair<juce::var, double>> cases { { 1.25, 1.25 }, { 7, 1.25 }, { "big", 1.25 }, { juce::var(), 1.25 },
                                                            { 0.5, 0.5 }, { 0.1, 0.5 }, { 3, 3.0 }, { 1, 1.0 } };

    // The rows share one harness and build on each other. A value out of range or not a number is
    // dropped, not clamped: 7 after 1.25 leaves 1.25, not 3. Both ends, 0.5 and 3, are accepted,
    // and the last row returns to 1.0.
    for (auto& [asked, kept] : cases)
    {
        harness.call ("setZoom", { asked });
        EXPECT_EQ ((double) harness.call ("config")["zoom"], kept) << juce::JSON::toString (asked);
    }
}

TEST (NativeFunctions, AnnounceHandsTheLineToTheWindow)
{
    Harness harness;
    harness.call ("announce", { "Baixando 1 de 9" });
    // fromUTF8 is needed for the accented letters, as JUCE takes a plain literal to be ASCII.
    harness.call ("announce", { juce::String::fromUTF8 ("Sem conexão com o servidor.") });
    EXPECT_EQ (harness.host.announced, juce::StringArray ("Baixando 1 de 9", juce::String::fromUTF8 ("Sem conexão com o servidor.")));
}

TEST (NativeFunctions, BackgroundCallsAnswerInOrder)
{
    Harness harness;
    auto& functions = harness.options.getNativeFunctions();
    juce::StringArray order;

    // The three calls are made without pumping in between, so all are pending together and the
    // list shows the order of their answers. An install with no list has nothing to do and
    // succeeds, openManual without a product line has no manual to give, and the empty temporary
    // folders hold nothing installed.
    functions.at ("install") ({ juce::var() }, [&] (juce::var answer) { order.add ("install:" + juce::JSON::toString (answer, true)); });
    functions.at ("openManual") ({}, [&] (juce::var answer) { order.add ("openManual:" + juce::JSON::toString (answer, true)); });
    functions.at ("installed") ({}, [&] (juce::var answer) { order.add ("installed:" + juce::JSON::toString (answer, true)); });

    ASSERT_TRUE (runMessagesUntil ([&] { return order.size() == 3; }));
    EXPECT_EQ (order[0], "install:{\"ok\": true}");
    EXPECT_EQ (order[1], "openManual:{\"ok\": false, \"error\": \"not_available\"}");
    EXPECT_EQ (order[2], "installed:{}");
}

TEST (NativeFunctions, GetTokenWithoutAStoredToken)
{
    Harness harness;
    // No token is told as a void value, which the page can tell apart from an empty string.
    EXPECT_TRUE (harness.call ("getToken").isVoid());
}

// The built-in server address has no download to give; the steps still reach
// the page, ahead of the answer. The person's own place: no helper is started.
TEST (NativeFunctions, InstallTellsThePageItsStepsBeforeItAnswers)
{
    Harness harness;
    auto& functions = harness.options.getNativeFunctions();
    juce::StringArray order;

    auto* item = new juce::DynamicObject();
    item->setProperty ("plugin", "kestrune-summit");
    item->setProperty ("version", "1.0");

    // The var takes a counted reference to the object, so the raw pointer needs no delete.
    juce::Array<juce::var> items { juce::var (item) };

    functions.at ("install") ({ juce::var (items), "user" }, [&] (juce::var answer)
    {
        // Copies the events at the moment of the answer, so only steps that came before it can
        // appear ahead of it in the list.
        order.addArray (harness.host.emitted);
        order.add ("answer:" + juce::JSON::toString (answer, true));
    });

    // Longer than the default five seconds, since the download has to fail before the answer
    // comes.
    ASSERT_TRUE (runMessagesUntil ([&] { return ! order.isEmpty(); }, 30000));
    ASSERT_GE (order.size(), 3);
    // The index counts from 0, and total is -1 in both steps, while nothing has been received.
    EXPECT_EQ (order[0], "installProgress:{\"plugin\": \"kestrune-summit\", \"index\": 0, \"count\": 1, "
                         "\"phase\": \"installing\", \"received\": 0, \"total\": -1}");
    EXPECT_EQ (order[1], "installProgress:{\"plugin\": \"kestrune-summit\", \"index\": 0, \"count\": 1, "
                         "\"phase\": \"downloading\", \"received\": 0, \"total\": -1}");
    // The error word itself is left open, as it depends on how the download fails.
    EXPECT_TRUE (order[order.size() - 1].startsWith ("answer:{\"ok\": false, \"error\": ")) << order[order.size() - 1];
    EXPECT_TRUE (order[order.size() - 1].contains ("\"failed\": [{\"plugin\": \"kestrune-summit\", \"operation\": \"install\", \"error\": "));
}

// A kept manual and a desktop opener that ends as given: the answer is ok in
// every case; a failure, or no opener at all, tells the page where the file is.
TEST (NativeFunctions, ManualThatNoProgramOpensIsReportedWithItsPath)
{
    Harness harness;
    // The copy is put in place beforehand, under the name that belongs to the line "quillon" asked
    // for below.
    auto manual = harness.host.folders.dataFolder.getChildFile ("manuals/Manual Quillon.pdf");
    manual.getParentDirectory().createDirectory();
    manual.replaceWithText ("%PDF kept copy");

    auto bin = harness.temporary.folder.getChildFile ("bin");
    bin.createDirectory();
    auto ran = harness.temporary.folder.getChildFile ("ran");
    // PATH belongs to the whole process, so each round puts this value back for the tests that
    // follow.
    auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});

    struct Case { const char* what; juce::String script; bool reported; };

    const std::vector<Case> cases {
        { "opened",            "exit 0", false },
        { "no method",         "exit 3", true },
        { "action failed",     "exit 4", true },
        { "no opener at all",  {},       true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        harness.host.emitted.clear();
        // Removed every round, so that finding the file later proves this round's script ran.
        ran.deleteFile();
        auto opener = bin.getChildFile ("xdg-open");
        opener.deleteFile();

        if (c.script.isNotEmpty())
        {
            // touch is named by its full path because PATH will hold nothing but bin. The line
            // ending is given because JUCE writes "\r\n" by default, and a carriage return after
            // /bin/sh would keep the script from starting.
            opener.replaceWithText ("#!/bin/sh\n/usr/bin/touch " + ran.getFullPathName().quoted() + "\n" + c.script + "\n", false, false, "\n");
            opener.setExecutePermission (true);
        }

        // The stand-in, or nothing, is the only xdg-open the program can find.
        setenv ("PATH", bin.getFullPathName().toRawUTF8(), 1);
        // The answer does not carry how the opener ended; a failure comes separately, as an event.
        EXPECT_EQ (juce::JSON::toString (harness.call ("openManual", { "quillon" }), true), "{\"ok\": true}");

        // EXPECT and not ASSERT, so that a failure still reaches the line that restores PATH.
        if (c.reported)
            EXPECT_TRUE (runMessagesUntil ([&] { return ! harness.host.emitted.isEmpty(); }));
        else
            EXPECT_TRUE (runMessagesUntil ([&] { return ran.existsAsFile(); }));

        // Pumps on for 300 ms, so that an unwanted report after a good opening, or a second one
        // after a failure, would still be seen.
        runMessagesUntil ([] { return false; }, 300);
        setenv ("PATH", oldPath.toRawUTF8(), 1);

        // The path goes through the JSON writer to get the same quotes and escapes as in the
        // payload.
        auto expected = c.reported ? juce::StringArray ("manualOpenFailed:{\"line\": \"quillon\", \"path\": "
                                                        + juce::JSON::toString (manual.getFullPathName()) + "}")
                                   : juce::StringArray();
        EXPECT_EQ (harness.host.emitted, expected);
    }
}

// The cancel reaches the install that was asked for last, also before it starts.
TEST (NativeFunctions, CancelInstallEndsTheInstallWithCancelled)
{
    Harness harness;
    auto& functions = harness.options.getNativeFunctions();

    juce::WaitableEvent release;
    // Keeps the background calls busy until release is signalled, so the install waits behind it
    // and the cancel arrives before it starts. The ten second limit keeps a failing test from
    // blocking for good.
    harness.host.later ([] (juce::var) {}, [&release] { release.wait (10000); return juce::var(); });

    auto* item = new juce::DynamicObject();
    item->setProperty ("plugin", "kestrune-summit");
    item->setProperty ("version", "1.0");

    juce::var answer;
    functions.at ("install") ({ juce::var (juce::Array<juce::var> { juce::var (item) }) }, [&] (juce::var a) { answer = a; });
    // Has to answer while the background work is still held, so cancelInstall cannot wait its turn
    // behind the install it cancels.
    EXPECT_EQ (harness.call ("cancelInstall"), juce::var (true));
    release.signal();

    // The answer is void until the completion has run, which makes it the sign of arrival.
    ASSERT_TRUE (runMessagesUntil ([&] { return ! answer.isVoid(); }, 30000));
    EXPECT_EQ (answer["ok"], juce::var (false));
    EXPECT_EQ (answer["error"], juce::var ("cancelled"));
    // An install that never started is still listed as failed, with the cancel as its error.
    EXPECT_EQ (juce::JSON::toString (answer["failed"], true), "[{\"plugin\": \"kestrune-summit\", \"operation\": \"install\", \"error\": \"cancelled\"}]");
}
