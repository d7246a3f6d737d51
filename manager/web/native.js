// The page's way to the computer inside the program: every function of
// window.kestruneNative sends one call over the web view's event channel and
// answers with a promise that settles when the native side sends the answer
// back with the same call id. In an ordinary browser there is no channel and
// this script does nothing (bridge.js then stands in).
//
// Besides answers, the native side sends events of its own while it works:
// the page listens with kestruneNative.on (name, handler), and the handler
// gets each event's payload, already parsed. bridge.js offers the same `on`
// and sends the same events from its pretend install.
//   installProgress  { plugin, index, count, phase, received, total }: phase
//                    "downloading", "verifying", "authorizing" or "installing"
//                    (the last two are the whole job's); total -1 when unknown.
//   manualOpenFailed { line, path }: no program could open the manual's file.
//   linkOpenFailed   { url }: no program could open the web address.
(function ()
{
    "use strict";

    var juce = window.__JUCE__;
    var backend = juce ? juce.backend : undefined;

    if (! backend)
        return;

    var names = [ "config", "getToken", "setToken", "installed", "copies", "install", "cancelInstall",
                  "remove", "back", "setPlace", "openUrl", "openManual", "showManualFolder", "setLanguage",
                  "setZoom", "announce" ];

    var last = 0;
    var waiting = new Map();

    // An answer settles only the call that is still waiting under its id; an
    // unknown id or a second answer for the same id is dropped.
    backend.addEventListener ("__juce__complete", function (event)
    {
        var id = event ? event.promiseId : undefined;
        var settle = waiting.get (id);

        if (settle === undefined)
            return;

        waiting.delete (id);
        settle (event.result);
    });

    function makeCall (name)
    {
        return function ()
        {
            var params = Array.prototype.slice.call (arguments);

            return new Promise (function (resolve)
            {
                var id = last;
                last += 1;
                waiting.set (id, resolve);
                backend.emitEvent ("__juce__invoke", { name: name, params: params, resultId: id });
            });
        };
    }

    var calls = {};

    names.forEach (function (name)
    {
        calls[name] = makeCall (name);
    });

    calls.on = function (name, handler)
    {
        backend.addEventListener (name, handler);
    };

    window.kestruneNative = calls;

    // The page is never scaled down to fit a small window: its text stays at
    // its own size, and the page scrolls instead (app.css).
})();
