// Start-up: the language chosen, the showcase, and where a stored token
// leads with the server reachable, refusing it, or gone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStaticServer } from './lib/static-server.mjs';
import { startAccountServer } from './lib/account-server.mjs';
import { deadAddress } from './lib/scripted-server.mjs';
import { launchChromium, openPage } from './lib/chromium.mjs';
import { webRoot } from './lib/setting.mjs';
import { seedShop, tokenFor, ACCOUNTS } from './lib/shop.mjs';

let site;
let server;
let browser;

before (async () =>
{
    site = await startStaticServer (webRoot());
    server = await startAccountServer ({ seed: (folder) => seedShop (folder) });
    browser = await launchChromium();
});

after (async () =>
{
    await browser?.close();
    await server?.stop();
    await site?.close();
});

// Notes every state of the root, from its first content on.
function watchRoot (page)
{
    return page.addInitScript (() =>
    {
        window.__drawn = [];
        new MutationObserver (() =>
        {
            const app = document.getElementById ('app');

            if (app === null || app.childElementCount === 0)
                return;

            const kind = app.querySelector ('.lado') ? 'app' : app.querySelector ('.entrada') ? 'sign-in' : 'other';

            if (window.__drawn.at (-1) !== kind)
                window.__drawn.push (kind);
        }).observe (document, { childList: true, subtree: true });
    });
}

test ('a stored token that the server accepts opens the plugins screen first', async () =>
{
    const token = await tokenFor (server.url, ACCOUNTS.active);
    const opened = await openPage (browser, site, { query: { api: server.url, lang: 'en' },
                                                    storage: { 'dev.token': token }, beforeLoad: watchRoot });

    assert.deepEqual (await opened.page.evaluate (() => window.__drawn), [ 'app' ]);
    assert.equal (await opened.page.textContent ('main h2'), 'My plugins');
    assert.equal (await opened.page.getAttribute ('.nav button.at', 'data-id'), 'plugins');
    // The screen starts at its heading, so the keyboard starts there too.
    assert.equal (await opened.page.evaluate (() => document.activeElement === document.querySelector ('main h2')), true);
    assert.equal (await opened.stored ('dev.token'), token);
    await opened.close();
});

test ('a stored token that the server refuses is forgotten and the sign-in view shows without a text', async () =>
{
    const opened = await openPage (browser, site, { query: { api: server.url, lang: 'en' },
                                                    storage: { 'dev.token': 'f'.repeat (64) } });

    await opened.page.waitForSelector ('form[data-form=login]');
    assert.equal (await opened.page.textContent ('.erro'), '');
    assert.equal (await opened.stored ('dev.token'), null);
    await opened.page.waitForSelector ('.vitrine .nome b');
    await opened.close();
});

for (const [lang, description, network] of [ [ 'pt', 'Cadeia vocal completa', 'Sem conexão com o servidor. Confira a internet e tente de novo.' ],
                                            [ 'en', 'Complete vocal chain', 'Cannot reach the server. Check your internet connection and try again.' ] ])
{
    test (`with the server gone a stored session stays open with the no-connection notice and a retry (${lang})`, async () =>
    {
        const dead = await deadAddress();
        const opened = await openPage (browser, site, { query: { api: dead, lang, showcase: 'bolvar-chant' },
                                                        storage: { 'dev.token': 'kept-token' }, beforeLoad: watchRoot });

        await opened.page.waitForSelector ('.aviso');
        assert.deepEqual (await opened.page.evaluate (() => window.__drawn), [ 'app' ]);
        assert.equal (await opened.page.$eval ('.aviso', (a) => a.firstChild.textContent), network);
        assert.equal (await opened.page.$$eval ('.aviso [data-action=retry]', (l) => l.length), 1);
        assert.equal (await opened.stored ('dev.token'), 'kept-token');
        await opened.close();
    });

    test (`with the server gone and no session the sign-in view shows the built-in showcase (${lang})`, async () =>
    {
        const opened = await openPage (browser, site, { query: { api: await deadAddress(), lang, showcase: 'bolvar-chant' }, beforeLoad: watchRoot });

        await opened.page.waitForSelector ('.vitrine .nome b');
        assert.deepEqual (await opened.page.evaluate (() => window.__drawn), [ 'sign-in' ]);
        assert.equal (await opened.page.textContent ('.vitrine .nome b'), 'Bolvar Chant');
        assert.equal (await opened.page.textContent ('.vitrine .nome span'), description);
        assert.equal (await opened.page.getAttribute ('.vitrine img', 'src'), 'img/vitrine-bolvar-chant.jpg');
        assert.equal (await opened.page.getAttribute ('.vitrine img', 'alt'), '');
        assert.equal (await opened.page.textContent ('.erro'), '');

        // Signing in now fails with the network text.
        await opened.page.fill ('#email', ACCOUNTS.active);
        await opened.page.fill ('#senha', 'whatever it is');
        await opened.page.click ('form button[type=submit]');
        await opened.page.waitForFunction (() => document.querySelector ('.erro').textContent !== '');
        assert.equal (await opened.page.textContent ('.erro'), network);
        await opened.close();
    });
}

test ('the showcase shows a record of the server\'s list with that record\'s picture', async () =>
{
    for (let i = 0; i < 4; ++i)
    {
        const opened = await openPage (browser, site, { query: { api: server.url, lang: 'en' } });
        const { name, src } = await opened.page.evaluate (() => ({ name: document.querySelector ('.vitrine .nome b').textContent,
                                                                  src: document.querySelector ('.vitrine img').getAttribute ('src') }));
        const id = src.replace (/^img\/vitrine-|\.jpg$/g, '');
        assert.equal (name.toLowerCase().replace (' ', '-'), id);
        // The picture is served and decodes (it may still be arriving when the panel is drawn).
        await opened.page.waitForFunction (() => { const img = document.querySelector ('.vitrine img'); return img.complete && img.naturalWidth > 0; });
        await opened.close();
    }
});

test ('the language: a stored choice, then the reported one, then the browser, then English', async () =>
{
    const dead = await deadAddress();
    // [stored dev.lang, query lang, browser locale, expected heading, expected lang attribute]
    const cases =
    [
        [ 'en', 'pt', 'pt-BR', 'Sign in', 'en' ],
        [ 'pt', 'en', 'en-US', 'Entrar', 'pt-BR' ],
        [ null, 'PT-br', 'en-US', 'Entrar', 'pt-BR' ],
        [ null, 'pt_PT', 'en-US', 'Entrar', 'pt-BR' ],
        [ null, 'en-GB', 'pt-BR', 'Sign in', 'en' ],
        [ null, 'es', 'pt-BR', 'Sign in', 'en' ],
        [ null, null, 'pt-BR', 'Entrar', 'pt-BR' ],
        [ null, null, 'es-ES', 'Sign in', 'en' ]
    ];

    for (const [stored, lang, locale, heading, attribute] of cases)
    {
        const opened = await openPage (browser, site, { query: { api: dead, lang }, locale,
                                                        storage: stored === null ? undefined : { 'dev.lang': stored } });
        const label = JSON.stringify ({ stored, lang, locale });
        assert.equal (await opened.page.textContent ('h1'), heading, label);
        assert.equal (await opened.page.getAttribute ('html', 'lang'), attribute, label);
        await opened.close();
    }
});
