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

    var PLACES = [ "user", "system", "distribution" ];

    function placeOr (place)
    {
        return place === "user" || place === "system" ? place : (read ("dev.place", "system") === "user" ? "user" : "system");
    }

    function readCopies ()
    {
        var stored = read ("dev.copies", null);
        var answer = isPlainObject (stored) ? stored : {};
        var copies = isPlainObject (answer.copies) ? Object.assign ({}, answer.copies) : {};
        var installed = readInstalled ();

        Object.keys (installed).forEach (function (id)
        {
            var version = installed[id];

            if (version === null || version === undefined || version === "")
                return;

            if (! isPlainObject (copies[id]) || ! Array.isArray (copies[id].installed) || copies[id].installed.length === 0)
                copies[id] = { installed: [ { place: placeOr (), path: "", version: String (version) } ], loaded: placeOr (), previous: [] };
        });

        var loaded = {};

        Object.keys (copies).forEach (function (id)
        {
            var first = Array.isArray (copies[id].installed) ? copies[id].installed[0] : undefined;

            if (first !== undefined)
                loaded[id] = first.version;
        });

        return { copies: copies, installed: loaded, flatpak: Array.isArray (answer.flatpak) ? answer.flatpak : [] };
    }

    // The copy of a plugin in a place gets the version, or goes (version null).
    // A plugin that dev.installed alone names stays there while its one copy is
    // in the chosen place; otherwise dev.copies holds its copies, in the hosts'
    // search order.
    function putCopy (id, place, version)
    {
        var stored = read ("dev.copies", null);
        var answer = isPlainObject (stored) ? stored : {};
        var copies = isPlainObject (answer.copies) ? answer.copies : {};
        var installed = readInstalled ();
        var listed = isPlainObject (copies[id]) && Array.isArray (copies[id].installed) && copies[id].installed.length > 0;

        if (! listed && place === placeOr ())
        {
            if (version === null)
                delete installed[id];
            else
                installed[id] = String (version);

            return write ("dev.installed", installed);
        }

        var entry = readCopies ().copies[id] || { installed: [], previous: [] };
        var kept = entry.installed.filter (function (c) { return c.place !== place; });

        if (version !== null)
            kept.push ({ place: place, path: "", version: String (version) });

        kept.sort (function (a, b) { return PLACES.indexOf (a.place) - PLACES.indexOf (b.place); });
        copies[id] = { installed: kept, loaded: kept.length > 0 ? kept[0].place : null, previous: entry.previous || [] };
        delete installed[id];
        write ("dev.installed", installed);
        write ("dev.copies", Object.assign ({}, answer, { copies: copies }));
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
            return Promise.resolve (readCopies().installed);
        },

        // Installs go to the place named, else the chosen one, as in the program.
        install: function (items, place)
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

                list.forEach (function (item) { putCopy (item.plugin, placeOr (place), item.version); });
                return { ok: true };
            });
        },

        // What dev.copies holds, as the program answers it: { copies, installed, flatpak };
        // a plugin that dev.installed alone names is one copy in the chosen place.
        copies: function ()
        {
            return Promise.resolve (readCopies());
        },

        // Removals take the pretend copy in the place away; nothing is kept to go back to.
        remove: function (ids, place)
        {
            (Array.isArray (ids) ? ids : []).forEach (function (id) { putCopy (id, placeOr (place), null); });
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
