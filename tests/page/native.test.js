'use strict';

const { test } = require ('node:test');
const assert = require ('node:assert/strict');
const { openPage, usePageHarness } = require ('./harness.js');

const harness = usePageHarness ();

// A call that never settles fails its test instead of hanging the run.
const limit = { timeout: 60000 };

// Stands in for the program's event channel: events sent by the page are
// recorded after a JSON round trip, as the channel serialises them, and
// window.answer delivers a completion event the way the native side does.
const fakeBackend = () =>
{
    const handlers = {};
    window.sent = [];
    window.__JUCE__ =
    {
        backend:
        {
            emitEvent: (eventId, payload) => window.sent.push ({ eventId, payload: JSON.parse (JSON.stringify (payload)) }),
            addEventListener: (eventId, fn) => (handlers[eventId] = handlers[eventId] || []).push (fn)
        }
    };
    window.answer = (promiseId, result) => window.nativeEvent ('__juce__complete', { promiseId, result });
    window.nativeEvent = (eventId, payload) =>
        (handlers[eventId] || []).forEach ((fn) => fn (JSON.parse (JSON.stringify (payload))));
};

const names = ['config', 'getToken', 'setToken', 'installed', 'copies', 'install', 'cancelInstall', 'remove', 'back', 'setPlace', 'openUrl', 'openManual', 'showManualFolder', 'setLanguage', 'setZoom', 'announce'];

test ('the entry document loads the style sheet and the four scripts in order', limit, async () =>
{
    const { context, page } = await openPage (harness.browser);
    await page.goto (harness.server.url ('/index.html'));

    const shape = await page.evaluate (() => ({
        doctype: document.doctype?.name,
        lang: document.documentElement.lang,
        charset: document.characterSet,
        viewport: document.querySelector ('meta[name="viewport"]')?.content,
        title: document.title,
        sheets: [...document.querySelectorAll ('link')].map ((l) => [l.rel, l.getAttribute ('href')]),
        body: [...document.body.children].map ((e) => e.tagName === 'SCRIPT'
            ? { script: e.getAttribute ('src'), charset: e.getAttribute ('charset'), async: e.hasAttribute ('async'),
                defer: e.hasAttribute ('defer'), type: e.getAttribute ('type') }
            : { tag: e.tagName, id: e.id, html: e.innerHTML })
    }));

    assert.deepEqual (shape, {
        doctype: 'html',
        lang: 'pt-BR',
        charset: 'UTF-8',
        viewport: 'width=device-width, initial-scale=1',
        title: 'Kestrune Access',
        sheets: [['stylesheet', 'app.css']],
        body: [
            { tag: 'DIV', id: 'app', html: '' },
            // The screen reader's regions, outside the redrawn root.
            { tag: 'DIV', id: 'anuncio', html: '' },
            { tag: 'DIV', id: 'alerta', html: '' },
            ...['native.js', 'bridge.js', 'look.js', 'morphdom-umd.min.js', 'app.js'].map ((script) =>
                ({ script, charset: 'utf-8', async: false, defer: false, type: null }))
        ]
    });
    await context.close ();
});

test ('inside the program the object is built on the event channel and bridge.js leaves it alone', limit, async () =>
{
    const { context, page } = await openPage (harness.browser, { initScript: fakeBackend });
    await page.goto (harness.server.url ('/index.html'));

    assert.deepEqual (await page.evaluate (() => Object.keys (window.kestruneNative)), [...names, 'on']);

    // The substitute would answer config at once; this one sends a call and waits.
    const sent = await page.evaluate (() =>
    {
        window.kestruneNative.config ();
        return window.sent;
    });
    assert.deepEqual (sent, [{ eventId: '__juce__invoke', payload: { name: 'config', params: [], resultId: 0 } }]);
    await context.close ();
});

test ('call ids start at 0 and are shared by all functions, again from 0 after a reload', limit, async () =>
{
    const { context, page } = await openPage (harness.browser, { initScript: fakeBackend });
    const expected = [
        { name: 'installed', params: [], resultId: 0 },
        { name: 'install', params: [[{ plugin: 'kestrune-summit', version: '1.2' }]], resultId: 1 },
        { name: 'setToken', params: [null], resultId: 2 },
        { name: 'installed', params: [], resultId: 3 },
        { name: 'openUrl', params: ['https://example.invalid/a', 7], resultId: 4 }
    ];

    for (let load = 0; load < 2; ++load)
    {
        await page.goto (harness.server.url ('/index.html'));
        const sent = await page.evaluate (() =>
        {
            const n = window.kestruneNative;
            n.installed ();
            n.install ([{ plugin: 'kestrune-summit', version: '1.2' }]);
            n.setToken (null);
            n.installed ();
            n.openUrl ('https://example.invalid/a', 7);
            return window.sent;
        });

        assert.deepEqual (sent.map ((e) => e.eventId), expected.map (() => '__juce__invoke'));
        assert.deepEqual (sent.map ((e) => e.payload), expected);
    }
    await context.close ();
});

test ('answers settle their own calls in any order; unknown and repeated ids are dropped', limit, async () =>
{
    const { context, page } = await openPage (harness.browser, { initScript: fakeBackend });
    await page.goto (harness.server.url ('/index.html'));

    const outcome = await page.evaluate (async () =>
    {
        const n = window.kestruneNative;
        const settled = [];
        const track = (label, promise) => promise.then (
            (value) => settled.push ({ label, value }),
            (error) => settled.push ({ label, rejected: String (error) }));
        const tick = () => new Promise ((resolve) => setTimeout (resolve, 0));

        const all = [
            track ('config', n.config ()),
            track ('installed', n.installed ()),
            track ('openManual', n.openManual ('kestrune')),
            track ('getToken', n.getToken ())
        ];

        window.answer (99, 'nobody');
        window.answer ('1', 'a text id matches no call');
        window.answer (2, { ok: false, error: 'not_available' });
        window.answer (1, { 'kestrune-tilt': '2.0.1' });
        window.answer (1, 'second answer');
        window.answer (0, { api: 'https://a.invalid', version: '1.0.2', lang: 'pt-BR' });
        await tick ();

        // The second answer for id 1 must not have been kept for a later call.
        const afterFirst = settled.slice ();
        window.answer (2, 'late');
        await tick ();
        const stillWaiting = settled.length === afterFirst.length;

        window.answer (3, null);
        await Promise.all (all);
        return { settled, stillWaiting };
    });

    assert.deepEqual (outcome.settled, [
        { label: 'openManual', value: { ok: false, error: 'not_available' } },
        { label: 'installed', value: { 'kestrune-tilt': '2.0.1' } },
        { label: 'config', value: { api: 'https://a.invalid', version: '1.0.2', lang: 'pt-BR' } },
        { label: 'getToken', value: null }
    ]);
    assert.ok (outcome.stillWaiting);
    await context.close ();
});

test ('events the native side sends on its own reach the handlers given to on, by name', limit, async () =>
{
    const { context, page } = await openPage (harness.browser, { initScript: fakeBackend });
    await page.goto (harness.server.url ('/index.html'));

    const heard = await page.evaluate (() =>
    {
        const heard = [];
        window.kestruneNative.on ('installProgress', (p) => heard.push (['a', p]));
        window.kestruneNative.on ('installProgress', (p) => heard.push (['b', p.phase]));
        window.kestruneNative.on ('manualOpenFailed', (p) => heard.push (['manual', p]));

        window.nativeEvent ('installProgress', { plugin: 'kestrune-tilt', index: 0, count: 1, phase: 'downloading', received: 10, total: -1 });
        window.nativeEvent ('somethingElse', { ignored: true });
        window.nativeEvent ('manualOpenFailed', { line: 'bolvar', path: '/home/ana/manuals/bolvar.pdf' });
        return heard;
    });

    assert.deepEqual (heard, [
        ['a', { plugin: 'kestrune-tilt', index: 0, count: 1, phase: 'downloading', received: 10, total: -1 }],
        ['b', 'downloading'],
        ['manual', { line: 'bolvar', path: '/home/ana/manuals/bolvar.pdf' }]
    ]);
    assert.deepEqual (await page.evaluate (() => window.sent), []);
    await context.close ();
});

test ('without the event channel native.js defines nothing and never zooms', limit, async () =>
{
    for (const initScript of [undefined, () => { window.__JUCE__ = {}; }])
    {
        const { context, page } = await openPage (harness.browser, { width: 1273, height: 700, initScript });
        await page.goto (harness.server.url ('/index.html'));

        // What exists is the browser substitute, which answers at once.
        assert.equal ((await page.evaluate (() => window.kestruneNative.config ())).version, '1.0');
        assert.equal (await page.evaluate (() => document.documentElement.style.zoom), '');

        await page.evaluate (() => { window.resized = new Promise ((r) => addEventListener ('resize', () => setTimeout (r, 0), { once: true })); });
        await page.setViewportSize ({ width: 1000, height: 600 });
        await page.evaluate (() => window.resized);
        assert.equal (await page.evaluate (() => document.documentElement.style.zoom), '');
        await context.close ();
    }
});

// The browser keeps a zoom of six significant digits, so the text written to
// the root element's style is recorded on its way in.
const recordZoom = () =>
{
    const style = Object.getOwnPropertyDescriptor (HTMLElement.prototype, 'style');
    const proxies = new WeakMap ();
    window.zoomWritten = [];

    Object.defineProperty (HTMLElement.prototype, 'style', {
        ...style,
        get ()
        {
            const real = style.get.call (this);

            if (this !== document.documentElement)
                return real;

            if (! proxies.has (real))
                proxies.set (real, new Proxy (real, {
                    get: (target, key) => (typeof target[key] === 'function' ? target[key].bind (target) : target[key]),
                    set: (target, key, value) =>
                    {
                        if (key === 'zoom')
                            window.zoomWritten.push (value);
                        target[key] = value;
                        return true;
                    }
                }));

            return proxies.get (real);
        }
    });
};

const inProgram = `(${recordZoom}) (); (${fakeBackend}) ();`;

// The last text written (null when nothing was written) and what the element holds.
const zoomOf = (page) => page.evaluate (() => ({
    size: [window.innerWidth, window.innerHeight],
    written: window.zoomWritten.length > 0 ? window.zoomWritten[window.zoomWritten.length - 1] : null,
    zoomed: document.documentElement.style.zoom !== ''
}));

const expectZoom = (width, height, text) => ({ size: [width, height], written: text, zoomed: text !== null && text !== '' });

test ('the page is never scaled down to fit a window, on load or on resize (app.css scrolls it instead)', limit, async () =>
{
    const { context, page } = await openPage (harness.browser, { width: 1280, height: 762, initScript: inProgram });
    await page.goto (harness.server.url ('/index.html'));

    for (const [width, height] of [[1273, 800], [1400, 700], [900, 536], [1920, 1080]])
    {
        await page.evaluate (() => { window.resized = new Promise ((r) => addEventListener ('resize', () => setTimeout (r, 0), { once: true })); });
        await page.setViewportSize ({ width, height });
        await page.evaluate (() => window.resized);
        assert.deepEqual (await zoomOf (page), expectZoom (width, height, null), `${width} x ${height}`);
    }
    await context.close ();
});
