'use strict';

const { test } = require ('node:test');
const assert = require ('node:assert/strict');
const { openPage, usePageHarness } = require ('./harness.js');

const harness = usePageHarness ();

// A call that never settles fails its test instead of hanging the run.
const limit = { timeout: 60000 };

// Opens the page in a browser without the program's event channel, so that
// window.kestruneNative is the browser substitute.
async function openSubstitute (query = '', initScript)
{
    const opened = await openPage (harness.browser, { initScript });
    await opened.page.goto (harness.server.url ('/index.html' + query));
    return opened;
}

const call = (page, name, ...args) =>
    page.evaluate (({ name, args }) => window.kestruneNative[name] (...args).then ((value) => ({ value })), { name, args })
        .then ((answer) => answer.value);

const stored = (page, key) => page.evaluate ((key) => window.localStorage.getItem (key), key);

test ('an object that already exists is left alone', limit, async () =>
{
    const { context, page } = await openSubstitute ('', () =>
    {
        window.kestruneNative = { mine: true };
        window.before = window.kestruneNative;
    });

    assert.deepEqual (await page.evaluate (() => ({
        same: window.kestruneNative === window.before,
        keys: Object.keys (window.kestruneNative)
    })), { same: true, keys: ['mine'] });
    await context.close ();
});

const look = { textScale: 1, highContrast: false, zoom: 1 };

test ('config answers the query parameters, or the defaults', limit, async () =>
{
    const table = [
        ['', { api: 'http://127.0.0.1:8787', version: '1.0', showcase: null, lang: null, place: 'system', ...look }],
        ['?api=http://127.0.0.1:9999&showcase=kestrune-tilt&lang=en',
         { api: 'http://127.0.0.1:9999', version: '1.0', showcase: 'kestrune-tilt', lang: 'en', place: 'system', ...look }],
        ['?lang=pt-BR&showcase=', { api: 'http://127.0.0.1:8787', version: '1.0', showcase: null, lang: 'pt-BR', place: 'system', ...look }],
        // The desktop's text size and high contrast, stood in for.
        ['?textScale=1.5&contrast=high', { api: 'http://127.0.0.1:8787', version: '1.0', showcase: null, lang: null, place: 'system',
                                           textScale: 1.5, highContrast: true, zoom: 1 }]
    ];

    for (const [query, expected] of table)
    {
        const { context, page } = await openSubstitute (query);
        const config = await call (page, 'config');
        assert.deepEqual (Object.keys (config), Object.keys (expected), query);
        assert.deepEqual (config, expected, query);
        await context.close ();
    }
});

test ('the stored language wins over the lang parameter', limit, async () =>
{
    const { context, page } = await openSubstitute ('?lang=en');

    assert.equal (await call (page, 'setLanguage', 'pt'), undefined);
    assert.equal (await stored (page, 'dev.lang'), '"pt"');
    assert.equal ((await call (page, 'config')).lang, 'pt');

    await page.reload ();
    assert.equal ((await call (page, 'config')).lang, 'pt');
    await context.close ();
});

test ('the token is stored, answered and forgotten', limit, async () =>
{
    const { context, page } = await openSubstitute ();

    assert.equal (await call (page, 'getToken'), null);

    for (const [token, text] of [['tok-1', '"tok-1"'], [null, 'null'], ['tok-2', '"tok-2"'], [undefined, 'null']])
    {
        assert.equal (await call (page, 'setToken', token), undefined);
        assert.equal (await stored (page, 'dev.token'), text);
        await page.reload ();
        assert.equal (await call (page, 'getToken'), JSON.parse (text));
    }
    await context.close ();
});

// Installs and times the answer inside the page.
const timedInstall = (page, items) => page.evaluate (async (items) =>
{
    const start = performance.now ();
    const answer = await window.kestruneNative.install (items);
    return { answer, ms: performance.now () - start };
}, items);

test ('install waits, then records the versions that installed answers', limit, async () =>
{
    const { context, page } = await openSubstitute ('?installError=');

    assert.deepEqual (await call (page, 'installed'), {});

    const first = await timedInstall (page, [{ plugin: 'kestrune-summit', version: '1.2.0' },
                                             { plugin: 'bolvar-hall', version: '3.0' }]);
    assert.deepEqual (first.answer, { ok: true });
    assert.ok (first.ms >= 245, `answered after ${first.ms} ms`);

    const second = await timedInstall (page, [{ plugin: 'kestrune-summit', version: '1.3.0' }]);
    assert.deepEqual (second.answer, { ok: true });

    const expected = { 'kestrune-summit': '1.3.0', 'bolvar-hall': '3.0' };
    assert.deepEqual (await call (page, 'installed'), expected);
    assert.deepEqual (JSON.parse (await stored (page, 'dev.installed')), expected);

    // Anything but a list installs nothing and still succeeds.
    assert.deepEqual ((await timedInstall (page, 'kestrune-tilt')).answer, { ok: true });
    assert.deepEqual (await call (page, 'installed'), expected);
    await context.close ();
});

test ('install sends the progress events of the program: each item downloaded and verified, then the whole job', limit, async () =>
{
    const { context, page } = await openSubstitute ('?installPace=5');

    const heard = await page.evaluate (async () =>
    {
        const heard = [];
        window.kestruneNative.on ('installProgress', (p) => heard.push (p));
        window.kestruneNative.on ('installProgress', () => { throw new Error ('a broken listener stops nobody'); });
        await window.kestruneNative.install ([{ plugin: 'kestrune-summit', version: '1.2.0' }, { plugin: 'bolvar-hall', version: '3.0' },
                                              { plugin: 'quillon-stack', version: '1.0' }]);
        return heard;
    });

    const phases = heard.map ((p) => `${p.plugin}:${p.phase}`).filter ((text, i, all) => text !== all[i - 1]);
    assert.deepEqual (phases, ['kestrune-summit:downloading', 'kestrune-summit:verifying', 'bolvar-hall:downloading', 'bolvar-hall:verifying',
                               'quillon-stack:downloading', 'quillon-stack:verifying', 'quillon-stack:authorizing', 'quillon-stack:installing']);
    assert.ok (heard.every ((p) => p.count === 3 && p.index === ['kestrune-summit', 'bolvar-hall', 'quillon-stack'].indexOf (p.plugin)));

    for (const plugin of ['kestrune-summit', 'bolvar-hall', 'quillon-stack'])
    {
        const received = heard.filter ((p) => p.plugin === plugin && p.phase === 'downloading').map ((p) => p.received);
        assert.equal (received[0], 0);
        assert.ok (received.every ((r, i) => i === 0 || r > received[i - 1]), `${plugin}: ${received}`);
    }

    // The third item's total is unknown.
    assert.deepEqual ([...new Set (heard.filter ((p) => p.phase === 'downloading').map ((p) => p.total))], [24345678, 32345678, -1]);
    await context.close ();
});

test ('with installError every install fails with that code and changes nothing', limit, async () =>
{
    const { context, page } = await openSubstitute ('?installError=plugin_in_use');
    const before = { 'kestrune-lane': '0.9' };
    await page.evaluate ((v) => window.localStorage.setItem ('dev.installed', JSON.stringify (v)), before);

    const failed = await timedInstall (page, [{ plugin: 'kestrune-lane', version: '1.0' }]);
    assert.deepEqual (failed.answer, { ok: false, error: 'plugin_in_use' });
    assert.ok (failed.ms >= 245, `answered after ${failed.ms} ms`);
    assert.deepEqual (await call (page, 'installed'), before);
    assert.equal (await stored (page, 'dev.installed'), JSON.stringify (before));
    await context.close ();
});

test ('openUrl and openManual record what they would have opened', limit, async () =>
{
    const { context, page } = await openSubstitute ();

    assert.equal (await call (page, 'openUrl', 'https://example.invalid/conta?a=1'), undefined);
    assert.equal (await stored (page, 'dev.opened'), '"https://example.invalid/conta?a=1"');

    assert.deepEqual (await call (page, 'openManual', 'bolvar'), { ok: true });
    assert.equal (await stored (page, 'dev.opened'), '"manual:bolvar"');
    await context.close ();
});

test ('stored text that is not JSON, or not the right kind, reads as the default', limit, async () =>
{
    const { context, page } = await openSubstitute ('?lang=en');
    await page.evaluate (() =>
    {
        window.localStorage.setItem ('dev.lang', 'pt');
        window.localStorage.setItem ('dev.token', '{"unclosed');
        window.localStorage.setItem ('dev.installed', '[1, 2]');
    });

    assert.equal ((await call (page, 'config')).lang, 'en');
    assert.equal (await call (page, 'getToken'), null);
    assert.deepEqual (await call (page, 'installed'), {});

    await page.evaluate (() => window.localStorage.setItem ('dev.installed', 'not json'));
    assert.deepEqual (await call (page, 'installed'), {});
    assert.deepEqual ((await timedInstall (page, [{ plugin: 'quillon-stack', version: '2.1' }])).answer, { ok: true });
    assert.deepEqual (await call (page, 'installed'), { 'quillon-stack': '2.1' });
    await context.close ();
});

test ('without local storage reads give the defaults and writes are lost', limit, async () =>
{
    const { context, page } = await openPage (harness.browser);
    await page.goto (harness.server.url ('/sandboxed.html'));
    const frame = page.frames ().find ((f) => f.url ().includes ('/index.html'));
    await frame.waitForFunction (() => window.kestruneNative !== undefined);

    const run = (name, ...args) =>
        frame.evaluate (({ name, args }) => window.kestruneNative[name] (...args).then ((value) => ({ value })), { name, args })
            .then ((answer) => answer.value);

    assert.equal (await frame.evaluate (() => { try { return typeof window.localStorage; } catch (e) { return e.name; } }),
                  'SecurityError');

    assert.equal (await run ('setLanguage', 'pt'), undefined);
    assert.deepEqual (await run ('config'), { api: 'http://127.0.0.1:8787', version: '1.0', showcase: null, lang: 'en', place: 'system', ...look });
    assert.equal (await run ('setToken', 'tok'), undefined);
    assert.equal (await run ('getToken'), null);
    assert.deepEqual (await run ('install', [{ plugin: 'kestrune-press', version: '1.0' }]), { ok: true });
    assert.deepEqual (await run ('installed'), {});
    assert.equal (await run ('openUrl', 'https://example.invalid/'), undefined);
    assert.deepEqual (await run ('openManual', 'kestrune'), { ok: true });
    await context.close ();
});
