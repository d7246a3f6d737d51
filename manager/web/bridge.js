// The browser substitute of window.kestruneNative, for working on the page in
// an ordinary browser against an account server on this computer. It keeps
// its state in local storage, takes its settings from the address's query
// string and only pretends to install, sending the progress events the
// program sends (see native.js) on the way. Inside the program native.js has
// already defined the object and this script leaves it alone.
(function ()
{
    "use strict";

    if (window.kestruneNative)
        return;

    var defaultApi = "http://127.0.0.1:8787";
    var installDelayMs = 250;

    var query = new URLSearchParams (window.location.search);

    // An empty parameter counts as absent.
    function queryText (name)
    {
        var value = query.get (name);
        return value ? value : null;
    }

    // Storage may be unavailable (an opaque origin, a disabled profile, a
    // full quota): a read then yields the default and a write is lost.
    function read (key, fallback)
    {
        try
        {
            var text = window.localStorage.getItem (key);

            if (text === null)
                return fallback;

            return JSON.parse (text);
        }
        catch (e)
        {
            return fallback;
        }
    }

    // An absent value is stored as null, so that it reads back as JSON.
    function write (key, value)
    {
        try
        {
            window.localStorage.setItem (key, JSON.stringify (value === undefined ? null : value));
        }
        catch (e)
        {
        }
    }

    function isPlainObject (value)
    {
        return value !== null && typeof value === "object" && ! Array.isArray (value);
    }

    function readInstalled ()
    {
        var installed = read ("dev.installed", {});
        return isPlainObject (installed) ? installed : {};
    }

    function wait (ms)
    {
        return new Promise (function (resolve) { setTimeout (resolve, ms); });
    }

    var listeners = {};

    function emit (name, payload)
    {
        (listeners[name] || []).forEach (function (handler)
        {
            try
            {
                handler (payload);
            }
            catch (e)
            {
            }
        });
    }

    // The events of a pretend install, in the program's order: each item
    // downloaded in quarters and verified, then the whole job authorised and
    // installed. installPace (ms between events) slows it down; by default
    // the whole job takes installDelayMs.
    function progressEvents (items)
    {
        var events = [];
        var count = items.length;

        items.forEach (function (item, index)
        {
            // The third item's server sends no length: its total is unknown.
            var size = (24 + 8 * (index % 5)) * 1000000 + 345678;
            var total = index === 2 ? -1 : size;
            var step = function (phase, received) { return { plugin: item.plugin, index: index, count: count, phase: phase, received: received, total: total }; };

            for (var quarter = 0; quarter <= 4; ++quarter)
                events.push (step ("downloading", Math.round (size * quarter / 4)));

            events.push (step ("verifying", size));
        });

        if (count > 0)
        {
            var last = items[count - 1];
            [ "authorizing", "installing" ].forEach (function (phase)
            {
                events.push ({ plugin: last.plugin, index: count - 1, count: count, phase: phase, received: 0, total: -1 });
            });
        }

        return events;
    }

    // cancelInstall stops the pretend install at its next event.
    var cancelled = false;

    function pretendInstall (items)
    {
        cancelled = false;

        var events = progressEvents (items);
        var pace = Number (queryText ("installPace"));
        var ms = pace > 0 ? pace : Math.ceil (installDelayMs / Math.max (1, events.length));
        var done = wait (events.length === 0 ? installDelayMs : 0);

        var started = performance.now ();

        events.forEach (function (event)
        {
            done = done.then (function ()
            {
                if (cancelled)
                    return;

                emit ("installProgress", event);
                return wait (ms);
            });
        });

        // Timers may come a little early: the job still lasts installDelayMs in all.
        return done.then (function () { return wait (Math.max (0, started + installDelayMs - performance.now ())); });
    }

    window.kestruneNative =
    {
        config: function ()
        {
            var stored = read ("dev.lang", null);
            var lang = (typeof stored === "string" && stored !== "") ? stored : queryText ("lang");

            var answer = {
                api: queryText ("api") || defaultApi,
                version: "1.0",
                showcase: queryText ("showcase"),
                lang: lang,
                place: read ("dev.place", "system") === "user" ? "user" : "system",
                // ?textScale=1.5 and ?contrast=high stand for the desktop's settings.
                textScale: Number (queryText ("textScale")) || 1,
                highContrast: queryText ("contrast") === "high",
                zoom: Number (read ("dev.zoom", 1)) || 1
            };

            // links: the subscription buttons get the program's addresses.
            if (queryText ("links"))
                answer.links = { manage_subscription: "https://kestrune.com/account/subscription", subscription: "https://kestrune.com/subscription" };

            // deadline: milliseconds an account server request may take.
            if (Number (queryText ("deadline")) > 0)
                answer.deadline = Number (queryText ("deadline"));

            return Promise.resolve (answer);
        },

        getToken: function ()
        {
            return Promise.resolve (read ("dev.token", null));
        },

        setToken: function (token)
        {
            write ("dev.token", token);
            return Promise.resolve();
        },

        installed: function ()
        {
            return Promise.resolve (readInstalled());
        },

        install: function (items)
        {
            var list = (Array.isArray (items) ? items : []).filter (function (item)
            {
                return item && typeof item.plugin === "string";
            });

            return pretendInstall (list).then (function ()
            {
                if (cancelled)
                    return { ok: false, error: "cancelled" };

                var error = queryText ("installError");

                if (error)
                    return { ok: false, error: error };

                var installed = readInstalled();

                list.forEach (function (item)
                {
                    installed[item.plugin] = item.version;
                });

                write ("dev.installed", installed);
                return { ok: true };
            });
        },

        // What dev.copies holds, as the program answers it: { copies, installed, flatpak },
        // the versions being the pretend ones of dev.installed.
        copies: function ()
        {
            var stored = read ("dev.copies", null);
            var answer = isPlainObject (stored) ? stored : { copies: {}, flatpak: [] };
            return Promise.resolve (Object.assign ({}, answer, { installed: readInstalled() }));
        },

        // Removals take the pretend copy away; nothing is kept to go back to.
        remove: function (ids)
        {
            var installed = readInstalled();

            (Array.isArray (ids) ? ids : []).forEach (function (id) { delete installed[id]; });
            write ("dev.installed", installed);
            return Promise.resolve ({ ok: true });
        },

        back: function ()
        {
            return Promise.resolve ({ ok: false, error: "no_previous" });
        },

        setPlace: function (place)
        {
            write ("dev.place", place);
            return Promise.resolve (true);
        },

        cancelInstall: function ()
        {
            cancelled = true;
            return Promise.resolve (true);
        },

        // With noBrowser, no program opens the address, as on a computer without a browser.
        openUrl: function (url)
        {
            write ("dev.opened", url);

            if (queryText ("noBrowser"))
                setTimeout (function () { emit ("linkOpenFailed", { url: url }); }, 50);

            return Promise.resolve();
        },

        showManualFolder: function (line)
        {
            write ("dev.opened", "folder:" + line);
            return Promise.resolve (true);
        },

        // With noPdfViewer (a folder), the manual is "saved" there and no
        // program opens it, as on a computer without a PDF viewer.
        openManual: function (line)
        {
            write ("dev.opened", "manual:" + line);

            var folder = queryText ("noPdfViewer");

            if (folder)
                setTimeout (function () { emit ("manualOpenFailed", { line: line, path: folder + "/" + line + ".pdf" }); }, 50);

            return Promise.resolve ({ ok: true });
        },

        setZoom: function (zoom)
        {
            write ("dev.zoom", zoom);
            return Promise.resolve ();
        },

        setLanguage: function (lang)
        {
            write ("dev.lang", lang);
            return Promise.resolve();
        },

        on: function (name, handler)
        {
            (listeners[name] = listeners[name] || []).push (handler);
        }
    };
})();
