// The browser substitute of window.kestruneNative, for working on the page in
// an ordinary browser against an account server on this computer. It keeps
// its state in local storage, takes its settings from the address's query
// string and only pretends to install. Inside the program native.js has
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

    window.kestruneNative =
    {
        config: function ()
        {
            var stored = read ("dev.lang", null);
            var lang = (typeof stored === "string" && stored !== "") ? stored : queryText ("lang");

            return Promise.resolve ({
                api: queryText ("api") || defaultApi,
                version: "1.0",
                showcase: queryText ("showcase"),
                lang: lang
            });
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
            return wait (installDelayMs).then (function ()
            {
                var error = queryText ("installError");

                if (error)
                    return { ok: false, error: error };

                var installed = readInstalled();

                (Array.isArray (items) ? items : []).forEach (function (item)
                {
                    if (item && typeof item.plugin === "string")
                        installed[item.plugin] = item.version;
                });

                write ("dev.installed", installed);
                return { ok: true };
            });
        },

        openUrl: function (url)
        {
            write ("dev.opened", url);
            return Promise.resolve();
        },

        openManual: function (line)
        {
            write ("dev.opened", "manual:" + line);
            return Promise.resolve ({ ok: true });
        },

        setLanguage: function (lang)
        {
            write ("dev.lang", lang);
            return Promise.resolve();
        }
    };
})();
