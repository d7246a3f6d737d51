// The sign-in flows and the plugins screen in WebKitGTK, the engine the
// program's window uses, against the real account server; with the main
// measures, the fonts, the long dates and screenshots in that engine.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import fs from 'node:fs/promises';
import { createRequire } from 'node:module';
import { startStaticServer } from './lib/static-server.mjs';
import { startAccountServer } from './lib/account-server.mjs';
import { startWebKit } from './lib/webkit.mjs';
import { pageAddress } from './lib/chromium.mjs';
import { webRoot, artifactsFolder } from './lib/setting.mjs';
import { seedShop, tokenFor, ACCOUNTS, PASSWORD, VERSIONS } from './lib/shop.mjs';
import { sharedComputer, rowProblems } from './lib/shared-computer.mjs';

const FIRST = 'nina@kestrune.test';
const NEW_PASSWORD = 'Lantern-Mosaic-Ferry-8806';

let site;
let server;
let webkit;
let browser;
let shots;

before (async () =>
{
    site = await startStaticServer (webRoot());
    server = await startAccountServer ({ seed: (folder) => seedShop (folder, { fresh: [ FIRST ] }) });
    webkit = await startWebKit();
    browser = await webkit.newSession();
    await browser.navigate (`${site.url}/blank`);
    await browser.setViewport (1280, 762);
    shots = artifactsFolder();
});

after (async () =>
{
    await browser?.close().catch (() => {});
    await webkit?.stop();
    await server?.stop();
    await site?.close();
});

async function open (query, storage = {})
{
    await browser.navigate (`${site.url}/blank`);
    await browser.exec ((values) =>
    {
        localStorage.clear();

        for (const [key, value] of Object.entries (values))
            localStorage.setItem (key, JSON.stringify (value));
    }, storage);
    await browser.navigate (pageAddress (site.url, { api: server.url, ...query }));
    await browser.waitFor (() => document.getElementById ('app').childElementCount > 0);
}

const focused = () => browser.exec (() => document.activeElement?.id ?? '');
const boxes = () => browser.exec (() => Array.from (document.querySelectorAll ('[data-code]'), (b) => b.value));
const stored = (key) => browser.exec ((k) => JSON.parse (localStorage.getItem (k)), key);

async function submitAndWaitForError()
{
    await browser.exec (() => { document.querySelector ('.erro').textContent = ''; });
    await browser.click ('form button[type=submit]');
    await browser.waitFor (() => document.querySelector ('.erro')?.textContent !== '');
    return browser.text ('.erro');
}

// A paste event carrying the text, as the engine builds it for a real paste.
const paste = (selector, text) => browser.exec ((s, t) =>
{
    const data = new DataTransfer();
    data.setData ('text/plain', t);
    const box = document.querySelector (s);
    box.focus();
    return box.dispatchEvent (new ClipboardEvent ('paste', { clipboardData: data, bubbles: true, cancelable: true }));
}, selector, text);

test ('WebKit: signing in, with the failure text first', async () =>
{
    await open ({ lang: 'pt', showcase: 'kestrune-tilt' });
    await browser.screenshot (path.join (shots, 'webkit-pt-01-entrar.png'));

    assert.equal (await browser.text ('h1'), 'Entrar');
    assert.equal (await browser.text ('.vitrine .nome b'), 'Kestrune Tilt');
    assert.equal (await focused(), 'email');

    await browser.fill ('#email', ACCOUNTS.active);
    await browser.fill ('#senha', 'not the password');
    assert.equal (await submitAndWaitForError(), 'E-mail ou senha incorretos.');
    assert.equal (await browser.exec (() => document.querySelector ('#email').value), ACCOUNTS.active);
    assert.equal (await browser.exec (() => document.querySelector ('#senha').value), '');
    assert.equal (await focused(), 'senha');

    await browser.fill ('#senha', PASSWORD);
    await browser.click ('form button[type=submit]');
    await browser.waitForSelector ('aside.lado');
    assert.equal (await browser.text ('main h2'), 'Meus plugins');
    assert.match (await stored ('dev.token'), /.{16,}/);
});

test ('WebKit: first access through the mailed code, the box rules and a mismatch', async () =>
{
    await open ({ lang: 'en' });
    await browser.click ('[data-action=first]');
    assert.equal (await browser.text ('h1'), 'First-time user?');
    await browser.fill ('#email', FIRST);
    await browser.click ('form button[type=submit]');
    await browser.waitForSelector ('#c0');
    await browser.screenshot (path.join (shots, 'webkit-en-05-codigo.png'));
    assert.equal (await browser.text ('.sub'), `We sent a 6-digit code to ${FIRST}.`);
    assert.equal (await focused(), 'c0');

    // Typing: a letter stays out, a digit moves on; backspace in an empty box goes back.
    await browser.keys ('x');
    assert.deepEqual ([ await boxes(), await focused() ], [ [ '', '', '', '', '', '' ], 'c0' ]);
    await browser.keys ('12');
    assert.deepEqual ([ await boxes(), await focused() ], [ [ '1', '2', '', '', '', '' ], 'c2' ]);
    await browser.keys ('\uE003');
    assert.equal (await focused(), 'c1');

    // Pasting into any box fills from the first one.
    assert.equal (await paste ('#c4', '98 7'), false);
    assert.deepEqual ([ await boxes(), await focused() ], [ [ '9', '8', '7', '', '', '' ], 'c3' ]);
    assert.equal (await paste ('#c2', 'none'), true);

    const code = await server.waitForCode (FIRST);
    await paste ('#c1', `${code.slice (0, 3)} ${code.slice (3)}`);
    assert.deepEqual ([ await boxes(), await focused() ], [ code.split (''), 'c5' ]);
    await browser.keys ('\uE007');

    await browser.waitForSelector ('#nova');
    assert.equal (await browser.text ('h1'), 'Create your password');
    await browser.screenshot (path.join (shots, 'webkit-en-06-senha.png'));

    await browser.fill ('#nova', NEW_PASSWORD);
    await browser.fill ('#nova2', 'something else entirely');
    assert.equal (await submitAndWaitForError(), 'The passwords do not match.');

    await browser.fill ('#nova', NEW_PASSWORD);
    await browser.fill ('#nova2', NEW_PASSWORD);
    await browser.click ('form button[type=submit]');
    await browser.waitForSelector ('aside.lado');
    assert.match (await stored ('dev.token'), /.{16,}/);
});

test ('WebKit: the plugins screen, update all, an install failure and the long dates', async () =>
{
    const token = await tokenFor (server.url, ACCOUNTS.active);
    const installed = { 'kestrune-tilt': '2.0.0', 'bolvar-echo': '9.9.9', 'kestrune-lane': VERSIONS['kestrune-lane'] };
    await open ({ lang: 'pt' }, { 'dev.token': token, 'dev.installed': installed });
    await browser.waitForSelector ('.lin');
    await browser.screenshot (path.join (shots, 'webkit-pt-07-plugins.png'));

    assert.deepEqual (await browser.exec (() => Array.from (document.querySelectorAll ('.grupo'), (g) => g.textContent)),
                      [ 'Kestrune4 plugins', 'Bolvar4 plugins', 'Quillon1 plugin' ]);
    assert.deepEqual (await browser.exec (() => Array.from (document.querySelectorAll ('.lin .st'), (s) => s.className)),
                      [ 'st', 'st av', 'st ok', 'st', 'st', 'st', 'st', 'st av', 'st' ]);
    assert.equal (await browser.text ('.topo p'), '2 atualizações disponíveis. 6 plugins não instalados.');
    assert.equal (await browser.text ('.nav em'), '2');

    // Click and read the redrawn button back in one script turn: the install answers 250 ms later.
    const clickAndRead = (selector) => browser.exec ((s) =>
    {
        document.querySelector (s).click();
        return document.querySelector (s).textContent;
    }, selector);

    assert.equal (await clickAndRead ('[data-action=update-all]'), 'Atualizando');
    await browser.waitFor (() => document.querySelector ('[data-action=update-all]') === null);
    assert.equal (await browser.text ('.topo p'), '6 plugins não instalados.');
    assert.deepEqual (await stored ('dev.installed'), { ...installed, 'kestrune-tilt': VERSIONS['kestrune-tilt'],
                                                        'bolvar-echo': VERSIONS['bolvar-echo'] });

    await browser.click ('[data-action=tab][data-id=conta]');
    await browser.waitForSelector ('.duas');
    await browser.screenshot (path.join (shots, 'webkit-pt-09-conta.png'));
    assert.equal (await browser.text ('.duas .cx.p .d'), 'Próxima cobrança em 1º de janeiro de 2027.');
    assert.deepEqual (await browser.exec (() => Array.from (document.querySelectorAll ('main .lin .nm span'), (s) => s.textContent)),
                      [ 'Comprado em 1º de dezembro de 2026', 'Comprado em 11 de março de 2026' ]);

    await browser.click ('[data-action=tab][data-id=ajustes]');
    await browser.click ('[data-action=lang][data-id=en]');
    await browser.waitFor (() => document.documentElement.lang === 'en');
    await browser.screenshot (path.join (shots, 'webkit-en-11-ajustes.png'));
    await browser.click ('[data-action=tab][data-id=conta]');
    await browser.waitFor (() => document.querySelector ('.duas .cx.p .d')?.textContent === 'Renews on January 1, 2027.');
    assert.equal (await stored ('dev.lang'), 'en');

    await open ({ lang: 'en', installError: 'plugin_in_use' }, { 'dev.token': token });
    await browser.waitForSelector ('.lin');
    assert.equal (await clickAndRead ('[data-action=install][data-id=bolvar-hall]'), 'Installing');
    await browser.waitForSelector ('.aviso');
    assert.equal (await browser.text ('.aviso'),
                  'Installation failed because the plugin is in use. Quit your audio applications and try again.');
    await browser.screenshot (path.join (shots, 'webkit-en-08-plugins-aviso.png'));
});

test ('WebKit: install all with its progress in the header and the rows, then up to date', async () =>
{
    const token = await tokenFor (server.url, ACCOUNTS.active);
    await open ({ lang: 'pt', installPace: '100' }, { 'dev.token': token });
    await browser.waitForSelector ('.lin');
    assert.equal (await browser.text ('.topo p'), '9 plugins não instalados.');

    await browser.click ('[data-action=install-all]');

    // The first row under way, its bar and the header's line, read in one turn.
    const [header, width] = await browser.waitFor (() =>
    {
        const row = document.querySelector ('[data-live="row:kestrune-summit"]');
        return /^Baixando, [1-9]/.test (row?.querySelector ('span').textContent ?? '')
            ? [ document.querySelector ('.topo .job span').textContent, parseFloat (row.querySelector ('.barra i').style.width) ]
            : null;
    });
    assert.equal (header, 'Baixando 1 de 9');
    assert.ok (width > 0);
    await browser.screenshot (path.join (shots, 'webkit-pt-13-progresso-baixando.png'));

    await browser.waitFor (() => document.querySelector ('[data-live=job] span')?.textContent === 'Instalando 9 plugins');
    await browser.waitFor (() => document.querySelector ('[data-action=install-all]') === null);
    assert.equal (await browser.text ('.topo p'), 'Tudo atualizado.');
});

test ('WebKit: the main measures and the fonts', async () =>
{
    const measure = (selectors) => browser.exec ((list) => list.map ((s) =>
    {
        const r = document.querySelector (s).getBoundingClientRect();
        return [ r.x, r.y, r.width, r.height ];
    }), selectors);

    await open ({ lang: 'en', showcase: 'quillon-stack' });
    await browser.waitFor (() => document.fonts.status === 'loaded' && document.querySelector ('.vitrine img').complete);
    const [column, picture, field, submit] = await measure ([ '.entrada', '.vitrine img', '#email', '.entrada .bt' ]);
    assert.deepEqual (column, [ 0, 0, 470, 762 ]);
    assert.deepEqual (picture, [ 471, 0, 810, 762 ]);
    assert.deepEqual ([ field[0], field[2], field[3] ], [ 64, 342, 44 ]);
    assert.deepEqual ([ submit[0], submit[2], submit[3] ], [ 64, 342, 44 ]);
    assert.deepEqual (await browser.exec (() => [ document.fonts.check ('400 14px Plex'), document.fonts.check ('600 14px Plex'),
                                                  Array.from (document.fonts).filter ((f) => f.status === 'loaded').length,
                                                  document.querySelector ('.vitrine img').naturalWidth ]),
                      [ true, true, 2, 1620 ]);

    const token = await tokenFor (server.url, ACCOUNTS.ending);
    await open ({ lang: 'en' }, { 'dev.token': token });
    await browser.waitForSelector ('.lin');
    const [side, row, thumb, button] = await measure ([ '.lado', '.lin', '.lin img', '.lin .bt' ]);
    assert.deepEqual (side, [ 0, 0, 232, 762 ]);
    assert.equal (row[3], 54);
    assert.deepEqual (thumb.slice (2), [ 60, 40 ]);
    assert.equal (button[3], 34);
    assert.equal (await browser.exec (() => document.documentElement.style.zoom), '');
});

// axe-core, the WCAG 2.1 AA check of the Chromium tests, in the program's engine.
test ('WebKit: no WCAG 2.1 AA fault on the sign-in view and the plugins screen, in both languages', async () =>
{
    const axe = await fs.readFile (createRequire (import.meta.url).resolve ('axe-core/axe.min.js'), 'utf8');
    const faults = async (where) =>
    {
        await browser.exec ((source) => { if (typeof window.axe !== 'object') (0, eval) (source); }, axe);
        const result = await browser.execAsync (() => document.fonts.ready.then (() =>
            window.axe.run (document, { runOnly: [ 'wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa' ] })).then ((r) =>
            r.violations.map ((v) => `${v.id} (${v.nodes.length}): ${v.nodes.slice (0, 2).map ((n) => n.target.join (' ')).join (' | ')}`)));
        return (Array.isArray (result) ? result : [ JSON.stringify (result) ]).map ((f) => `${where}: ${f}`);
    };

    const found = [];
    const token = await tokenFor (server.url, ACCOUNTS.active);
    const installed = { 'kestrune-tilt': '2.0.0', 'kestrune-lane': VERSIONS['kestrune-lane'] };

    for (const lang of [ 'pt', 'en' ])
    {
        await open ({ lang, showcase: 'kestrune-summit' });
        await browser.waitForSelector ('#email');
        found.push (...await faults (`${lang} sign-in`));

        await open ({ lang }, { 'dev.token': token, 'dev.installed': installed });
        await browser.waitForSelector ('.lin');
        found.push (...await faults (`${lang} plugins`));
    }

    assert.deepEqual (found, []);
});

// Rows with copies in two places, in the program's engine: nothing leaves its
// row or is cut at the design size and at the smallest supported screen.
test ('WebKit: two-copy rows fit at 1280 x 762 and 1024 x 600, in both languages', async () =>
{
    const token = await tokenFor (server.url, ACCOUNTS.active);

    try
    {
        for (const lang of [ 'pt', 'en' ])
        {
            for (const [ width, height ] of [ [ 1280, 762 ], [ 1024, 600 ] ])
            {
                await browser.setViewport (width, height);
                await open ({ lang }, { 'dev.token': token, 'dev.place': 'user', 'dev.copies': sharedComputer() });
                await browser.waitForSelector ('.lin');
                await browser.execAsync (() => document.fonts.ready.then (() => true));
                assert.deepEqual (await browser.exec (rowProblems), [], `${lang} ${width} x ${height}`);
                await browser.screenshot (path.join (shots, `webkit-${lang}-two-copies-${width}x${height}.png`));
            }
        }
    }
    finally
    {
        await browser.setViewport (1280, 762);
    }
});
