// Every screen at the design size of 1280 x 762 in both languages, kept as
// screenshots under the build tree, with the main measures checked in the
// laid-out page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startStaticServer } from './lib/static-server.mjs';
import { startAccountServer, admin } from './lib/account-server.mjs';
import { startScriptedServer } from './lib/scripted-server.mjs';
import { launchChromium, openPage } from './lib/chromium.mjs';
import { webRoot, artifactsFolder } from './lib/setting.mjs';
import { seedShop, tokenFor, ACCOUNTS, PASSWORD, VERSIONS } from './lib/shop.mjs';

const LONG = 'a.rather.long.address.for.the.side.bar@kestrune-audio-example.test';
const CODE_PT = 'lia@kestrune.test';
const CODE_EN = 'leo@kestrune.test';

let site;
let server;
let browser;
let shots;

before (async () =>
{
    site = await startStaticServer (webRoot());
    server = await startAccountServer ({ seed: async (folder) =>
    {
        await seedShop (folder, { withPassword: [ LONG, CODE_PT, CODE_EN ] });
        await admin (folder, [ 'purchase', LONG, 'bolvar-hall' ]);
    } });
    browser = await launchChromium();
    shots = artifactsFolder();
});

after (async () =>
{
    await browser?.close();
    await server?.stop();
    await site?.close();
});

// Query and measure in one step, so that a redraw cannot come between them.
const box = (page, selector) => page.evaluate ((s) =>
{
    const r = document.querySelector (s).getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
}, selector);

const style = (page, selector, property) => page.evaluate (([s, p]) => getComputedStyle (document.querySelector (s))[p], [ selector, property ]);

async function shoot (page, lang, name)
{
    await page.evaluate (() => document.fonts.ready);
    await page.waitForFunction (() => Array.from (document.images).every ((i) => i.complete));
    await page.screenshot ({ path: path.join (shots, `chromium-${lang}-${name}.png`) });
}

for (const lang of [ 'pt', 'en' ])
{
    test (`every screen at 1280 x 762 (${lang})`, async () =>
    {
        const opened = await openPage (browser, site, { query: { api: server.url, lang, showcase: 'kestrune-summit' } });
        const { page } = opened;

        await shoot (page, lang, '01-entrar');
        await page.fill ('#email', ACCOUNTS.active);
        await page.fill ('#senha', 'wrong password');
        await page.click ('form button[type=submit]');
        await page.waitForFunction (() => document.querySelector ('.erro').textContent !== '');
        await shoot (page, lang, '02-entrar-erro');

        await page.click ('[data-action=first]');
        await shoot (page, lang, '03-email-primeiro');
        await page.click ('[data-action=back]');
        await page.click ('[data-action=forgot]');
        await shoot (page, lang, '04-email-esqueci');

        const email = lang === 'pt' ? CODE_PT : CODE_EN;
        await page.fill ('#email', email);
        await page.click ('form button[type=submit]');
        await page.waitForSelector ('#c0');
        await shoot (page, lang, '05-codigo');

        await page.keyboard.type (await server.waitForCode (email));
        await page.keyboard.press ('Enter');
        await page.waitForSelector ('#nova');
        await shoot (page, lang, '06-senha');
        await opened.close();

        const token = await tokenFor (server.url, ACCOUNTS.active);
        const app = await openPage (browser, site, { query: { api: server.url, lang, installError: 'plugin_in_use' },
                                                     storage: { 'dev.token': token,
                                                                'dev.installed': { 'kestrune-tilt': '2.0.0',
                                                                                   'kestrune-lane': VERSIONS['kestrune-lane'] } } });
        await app.page.waitForSelector ('aside.lado');
        await shoot (app.page, lang, '07-plugins');
        await app.page.click ('[data-action=install][data-id=bolvar-hall]');
        await app.page.waitForSelector ('.aviso');
        await shoot (app.page, lang, '08-plugins-aviso');

        await app.page.click ('[data-action=tab][data-id=conta]');
        await app.page.waitForSelector ('.duas');
        await shoot (app.page, lang, '09-conta');
        await app.page.click ('[data-action=change-password]');
        await app.page.fill ('#atual', 'not it');
        await app.page.fill ('#nova', 'Cobalt-Harbor-Sketch-4417');
        await app.page.click ('.cx.p button[type=submit]');
        await app.page.waitForFunction (() => document.querySelector ('.cx.p .erro').textContent !== '');
        await shoot (app.page, lang, '10-conta-senha');

        await app.page.click ('[data-action=tab][data-id=ajustes]');
        await shoot (app.page, lang, '11-ajustes');
        assert.deepEqual (app.problems, []);
        await app.close();
    });
}

test ('the sign-in measures: column 470, picture 810 x 762, fields and buttons 44, code boxes 46 x 54', async () =>
{
    const { page, context, close } = await openPage (browser, site, { query: { api: server.url, lang: 'en', showcase: 'bolvar-echo' } });
    await page.evaluate (() => document.fonts.ready);
    await page.waitForFunction (() => document.querySelector ('.vitrine img')?.complete);

    assert.deepEqual (await box (page, '.entrada'), { x: 0, y: 0, width: 470, height: 762 });
    assert.deepEqual (await box (page, '.vitrine'), { x: 470, y: 0, width: 810, height: 762 });
    assert.deepEqual (await box (page, '.vitrine img'), { x: 471, y: 0, width: 810, height: 762 });
    assert.equal ((await box (page, '.entrada .marca')).width, 178);
    assert.ok (Math.abs ((await box (page, '.entrada .marca')).height - 178 * 426 / 1778) < 1);
    assert.deepEqual (await box (page, '#email').then ((b) => [ b.x, b.width, b.height ]), [ 64, 342, 44 ]);
    assert.deepEqual (await box (page, '.entrada .bt').then ((b) => [ b.x, b.width, b.height ]), [ 64, 342, 44 ]);
    assert.equal ((await box (page, '.erro')).height, 20);
    // The panel's left hairline is inside it: its content starts at 471.
    assert.equal ((await box (page, '.vitrine .nome')).x, 471 + 56);
    const caption = await box (page, '.vitrine .nome');
    assert.equal (762 - (caption.y + caption.height), 50);

    // Picture and fonts really loaded.
    assert.equal (await page.$eval ('.vitrine img', (i) => i.naturalWidth), 1620);
    assert.deepEqual (await page.evaluate (() => [ document.fonts.check ('400 14px Plex'), document.fonts.check ('600 14px Plex'),
                                                   Array.from (document.fonts).filter ((f) => f.family.replace (/"/g, '') === 'Plex' && f.status === 'loaded')
                                                        .map ((f) => f.weight).sort() ]),
                      [ true, true, [ '400', '600' ] ]);
    assert.match (await style (page, 'body', 'fontFamily'), /^"?Plex"?, sans-serif$/);
    assert.equal (await style (page, 'body', 'backgroundColor'), 'rgb(15, 15, 16)');
    assert.equal (await style (page, 'body', 'color'), 'rgb(237, 231, 220)');
    assert.equal (await style (page, '.bt.p', 'backgroundImage'), 'linear-gradient(rgb(194, 75, 89), rgb(162, 60, 71))');
    assert.deepEqual (await page.evaluate (() => [ document.documentElement.scrollWidth, document.documentElement.scrollHeight ]), [ 1280, 762 ]);

    await page.click ('[data-action=forgot]');
    assert.equal ((await box (page, '.passos + h1')).y - (await box (page, '.passos')).y - (await box (page, '.passos')).height, 14);
    await page.fill ('#email', ACCOUNTS.none);
    await page.click ('form button[type=submit]');
    await page.waitForSelector ('#c0');
    const boxes = await page.$$eval ('[data-code]', (l) => l.map ((e) => { const r = e.getBoundingClientRect(); return [ r.x, r.width, r.height ]; }));
    assert.deepEqual (boxes, [ 0, 1, 2, 3, 4, 5 ].map ((i) => [ 64 + i * 56, 46, 54 ]));

    // A larger window shows the panel's background beyond the picture.
    await page.setViewportSize ({ width: 1500, height: 900 });
    assert.deepEqual (await box (page, '.vitrine img'), { x: 471, y: 0, width: 810, height: 762 });
    assert.deepEqual (await box (page, '.vitrine'), { x: 470, y: 0, width: 1030, height: 900 });
    assert.equal (await style (page, '.vitrine', 'backgroundColor'), 'rgb(15, 15, 16)');

    // A smaller one (the first size on a scaled desktop) shows the picture whole, smaller.
    await page.setViewportSize ({ width: 1102, height: 656 });
    const panel = await box (page, '.vitrine');
    const picture = await box (page, '.vitrine img');
    assert.ok (picture.x + picture.width <= panel.x + panel.width + 1 && picture.y + picture.height <= panel.y + panel.height,
               `the picture ${JSON.stringify (picture)} inside its panel ${JSON.stringify (panel)}`);
    assert.equal (await style (page, '.vitrine img', 'objectFit'), 'contain');
    await close();
});

test ('the application measures: side bar 232, rows 54, buttons, the footer cut with an ellipsis, disabled at 55 %', async () =>
{
    const token = await tokenFor (server.url, LONG);
    const { page, close } = await openPage (browser, site, { query: { api: server.url, lang: 'pt' }, storage: { 'dev.token': token } });
    await page.waitForSelector ('.lin');

    assert.deepEqual (await box (page, '.lado'), { x: 0, y: 0, width: 232, height: 762 });
    assert.deepEqual (await box (page, '.cont'), { x: 232, y: 0, width: 1048, height: 762 });
    assert.equal ((await box (page, '.lado .marca')).width, 150);
    assert.equal ((await box (page, '.lado .marca')).x, 24);
    assert.equal ((await box (page, '.nav button')).height, 38);
    assert.equal ((await box (page, '.lin')).height, 54);
    assert.deepEqual (await box (page, '.lin img').then ((b) => [ b.width, b.height ]), [ 60, 40 ]);
    assert.equal (await style (page, '.lin img', 'objectFit'), 'cover');
    assert.equal ((await box (page, '.lin .bt')).height, 34);
    assert.deepEqual (await box (page, '.lin .nm').then ((b) => b.width), 250);
    assert.deepEqual (await box (page, '.lin .st').then ((b) => b.width), 270);
    assert.equal (await page.$eval ('.lin .ac', (e) => Math.round (e.getBoundingClientRect().right)), 1280 - 40);

    // The long address is cut, on one line.
    const footer = await page.$eval ('.pe b', (e) => ({ cut: e.scrollWidth > e.clientWidth, overflow: getComputedStyle (e).textOverflow,
                                                       lines: Math.round (e.getBoundingClientRect().height / parseFloat (getComputedStyle (e).lineHeight)) }));
    assert.deepEqual (footer, { cut: true, overflow: 'ellipsis', lines: 1 });

    // An install under way: its button disabled at 55 %.
    await page.click ('[data-action=install][data-id=bolvar-hall]');
    assert.equal (await style (page, '[data-id=bolvar-hall]', 'opacity'), '0.55');
    await page.waitForSelector ('[data-action=manual][data-id=bolvar-hall]');

    await page.click ('[data-action=tab][data-id=conta]');
    await page.waitForSelector ('.duas');
    assert.equal ((await box (page, '.topo .bt')).height, 38);
    assert.equal ((await box (page, '.cx.p .bt')).height, 36);
    const [left, right] = await page.$$eval ('.duas .cx', (l) => l.map ((e) => e.getBoundingClientRect().width));
    assert.equal (left, right);
    const grupo = await box (page, 'main .grupo');
    const duas = await box (page, '.duas');
    assert.equal (grupo.y - (duas.y + duas.height), 30);

    await page.click ('[data-action=change-password]');
    assert.equal ((await box (page, '.cx.p .erro')).height, 0);
    assert.equal ((await box (page, '#atual')).height, 38);

    await page.click ('[data-action=tab][data-id=ajustes]');
    assert.equal ((await box (page, '.cx .l')).height, 76);
    assert.equal ((await box (page, '.idioma button')).height, 28);
    const row = await box (page, '.cx .l');
    const languages = await box (page, '.idioma');
    assert.equal (row.x + row.width - 22, languages.x + languages.width);
    await close();
});

test ('a plugin list taller than the window scrolls inside the content area only', async () =>
{
    const plugins = [];

    for (let i = 0; i < 24; ++i)
        plugins.push ({ id: 'kestrune-summit', name: `Plugin ${i}`, description: 'long list', version: '1.0.0',
                        line: `line-${i % 3}`, line_name: `Line ${i % 3}`, state: 'owned' });

    const scripted = await startScriptedServer ({
        'GET /v1/showcase': { status: 200, json: { plugins: [] } },
        'GET /v1/plugins': { status: 200, json: { plugins } },
        'GET /v1/account': { status: 200, json: { email: 'ana@kestrune.test', subscription: { state: 'none' }, purchases: [] } }
    });
    const { page, close } = await openPage (browser, site, { query: { api: scripted.url, lang: 'en' }, storage: { 'dev.token': 'tok' } });
    await page.waitForSelector ('.lin');
    await page.screenshot ({ path: path.join (shots, 'chromium-en-12-plugins-long.png') });

    assert.equal (await page.$eval ('.cont', (e) => e.scrollHeight > e.clientHeight), true);
    await page.mouse.move (700, 400);
    await page.mouse.wheel (0, 600);
    await page.waitForFunction (() => document.querySelector ('.cont').scrollTop > 0);
    assert.deepEqual (await box (page, '.lado'), { x: 0, y: 0, width: 232, height: 762 });
    assert.deepEqual (await page.evaluate (() => [ window.scrollY, document.documentElement.scrollHeight ]), [ 0, 762 ]);
    await close();
    await scripted.close();
});
