// The page's size and contrast: the desktop's text size (the native side
// reads it) times the person's own zoom (Ctrl+plus, Ctrl+minus, Ctrl+0; kept
// by the native side, or in the browser's storage), applied as the page's
// zoom; the desktop's high-contrast theme or the browser's prefers-contrast:
// more as the "contraste" class, which app.css styles. Both come with the
// answer of config, which app.js hands to kestruneLook.take.
(function ()
{
    "use strict";

    var STEPS = [ 0.5, 0.67, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3 ];
    var native = window.kestruneNative;
    var textScale = 1;
    var zoom = 1;

    function apply()
    {
        var total = Math.round (textScale * zoom * 100) / 100;
        document.documentElement.style.zoom = total === 1 ? "" : String (total);
    }

    function keep()
    {
        if (native && typeof native.setZoom === "function")
            native.setZoom (zoom);
    }

    // The next step up or down from the zoom now (which may lie between steps).
    function step (up)
    {
        var next = up ? STEPS.find (function (s) { return s > zoom + 0.001; })
                      : STEPS.slice().reverse().find (function (s) { return s < zoom - 0.001; });
        return next === undefined ? zoom : next;
    }

    document.addEventListener ("keydown", function (event)
    {
        if (! event.ctrlKey || event.altKey || event.metaKey)
            return;

        var key = event.key;
        var next = key === "+" || key === "=" ? step (true)
                 : key === "-" || key === "_" ? step (false)
                 : key === "0" ? 1
                 : null;

        if (next === null)
            return;

        event.preventDefault();

        if (next !== zoom)
        {
            zoom = next;
            apply();
            keep();
        }
    });

    // The browser's own wish for more contrast (and a change of it while shown).
    var moreContrast = window.matchMedia ? window.matchMedia ("(prefers-contrast: more)") : null;
    var desktopContrast = false;

    function contrast()
    {
        var high = desktopContrast || (moreContrast !== null && moreContrast.matches);
        document.documentElement.classList.toggle ("contraste", high);
    }

    if (moreContrast !== null && typeof moreContrast.addEventListener === "function")
        moreContrast.addEventListener ("change", contrast);

    contrast();

    function take (c)
    {
        if (c === null || typeof c !== "object")
            return;

        if (typeof c.textScale === "number" && c.textScale >= 0.5 && c.textScale <= 3)
            textScale = c.textScale;

        if (typeof c.zoom === "number" && c.zoom >= 0.5 && c.zoom <= 3)
            zoom = c.zoom;

        desktopContrast = c.highContrast === true;
        contrast();
        apply();
    }

    // app.js hands over the answer of config, which it asks for at its start;
    // the program tells a change of the desktop's text size or contrast while
    // the page is shown (desktopLook: { textScale, highContrast }).
    window.kestruneLook = { take: take };

    if (native && typeof native.on === "function")
        native.on ("desktopLook", take);
})();
