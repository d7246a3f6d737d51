// Install progress, install all and the manual's file location, in Chromium
// with the browser substitute sending the program's events, against the real
// account server; with pictures of the progress states in both languages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startStaticServer } from './lib/static-server.mjs';
import { startAccountServer } from './lib/account-server.mjs';
import { launchChromium, openPage } from './lib/chromium.mjs';
import { webRoot, artifactsFolder } from './lib/setting.mjs';
import { seedShop, tokenFor, ACCOUNTS, VERSIONS } from './lib/shop.mjs';

let site;
let server;
let browser;
let shots;

before (async () =>
{
    site = await startStaticServer (webRoot());
    server = await startAccountServer ({ seed: (folder) => seedShop (folder) });
    browser = await launchChromium();
    shots = artifactsFolder();
});

after (async () =>
{
    await browser?.close();
    await server?.stop();
    await site?.close();
});

const ORDER = Object.keys (VERSIONS);
const UPDATES = { 'kestrune-tilt': '2.0.0', 'bolvar-echo': '9.9.9', 'kestrune-lane': VERSIONS['kestrune-lane'] };

// Notes every text the live parts of the page show (a row's status, the
// header's job line) and the width of their bars, in the order shown.
function watchProgress()
{
    window.__seen = [];
    new MutationObserver (() =>
    {
        for (const part of document.querySelectorAll ('[data-live]'))
        {
            const text = part.querySelector ('span')?.textContent ?? '';
            const fill = part.querySelector ('.barra:not(.vai) i');
            const width = fill ? parseFloat (fill.style.width) : null;
            const last = window.__seen.findLast ((s) => s.part === part.dataset.live);

            if (last === undefined || last.text !== text || last.width !== width)
                window.__seen.push ({ part: part.dataset.live, text, width });
        }
    }).observe (document, { childList: true, subtree: true, characterData: true, attributes: true });
}

async function signedIn (lang, query, installed)
{
    const token = await tokenFor (server.url, ACCOUNTS.active);
    const opened = await openPage (browser, site, { query: { api: server.url, lang, ...query },
                                                    storage: { 'dev.token': token, 'dev.installed': installed },
                                                    beforeLoad: (page) => page.addInitScript (watchProgress) });
    await opened.page.waitForSelector ('.lin');
    return opened;
}

const seen = (page, part) => page.evaluate ((p) => window.__seen.filter ((s) => s.part === p), part);

// The phase of each shown text, with repeats dropped.
function phases (entries, table)
{
    const names = entries.map ((e) => table.find (([, pattern]) => pattern.test (e.text))?.[0] ?? `unknown: ${e.text}`);
    return names.filter ((n, i) => n !== names[i - 1]);
}

const ROW_PHASES =
[
    [ 'queued', /^Queued$/ ],
    [ 'downloading', /^Downloading, / ],
    [ 'verifying', /^Checking the download$/ ],
    [ 'downloaded', /^Downloaded$/ ],
    [ 'authorizing', /^Waiting for your permission$/ ],
    [ 'installing', /^Installing$/ ]
];

const megabytes = (text) => Array.from (text.matchAll (/([\d.]+) (kB|MB)/g), ([, n, unit]) => Number (n) * (unit === 'MB' ? 1000 : 1));

test ('update all: each row and the header go through every phase in order, with increasing byte counts, in one install', async () =>
{
    const { page, nativeCalls, problems, close } = await signedIn ('en', { installPace: '40' }, UPDATES);

    await page.click ('[data-action=update-all]');
    await page.waitForSelector ('[data-action=update-all]', { state: 'detached', timeout: 20000 });

    assert.deepEqual ((await nativeCalls ('install')).map ((c) => c.args[0].map ((i) => i.plugin)), [ [ 'kestrune-tilt', 'bolvar-echo' ] ]);

    const tilt = await seen (page, 'row:kestrune-tilt');
    const echo = await seen (page, 'row:bolvar-echo');
    assert.deepEqual (phases (tilt, ROW_PHASES), [ 'queued', 'downloading', 'verifying', 'downloaded', 'authorizing', 'installing' ]);
    assert.deepEqual (phases (echo, ROW_PHASES), [ 'queued', 'downloading', 'verifying', 'authorizing', 'installing' ]);

    for (const [rows, total] of [ [ tilt, '24.3 MB' ], [ echo, '32.3 MB' ] ])
    {
        const downloading = rows.filter ((r) => r.text.startsWith ('Downloading, '));
        const received = downloading.map ((r) => megabytes (r.text)[0]);
        assert.ok (downloading.length >= 3, `${downloading.length} download texts`);
        assert.equal (received[0], 0);
        assert.ok (received.every ((r, i) => i === 0 || r > received[i - 1]), `received ${received}`);
        assert.ok (downloading.every ((r) => r.text.endsWith (` of ${total}`)));
        assert.equal (downloading.at (-1).text, `Downloading, ${total} of ${total}`);
        const widths = downloading.map ((r) => r.width);
        assert.ok (widths.every ((w, i) => i === 0 || w > widths[i - 1]), `bar ${widths}`);
    }

    const header = await seen (page, 'job');
    assert.deepEqual (phases (header, [ [ '1 of 2', /^Downloading 1 of 2$/ ], [ '2 of 2', /^Downloading 2 of 2$/ ],
                                        [ 'authorizing', /^Waiting for your permission$/ ], [ 'installing', /^Installing 2 plugins$/ ] ]),
                      [ '1 of 2', '2 of 2', 'authorizing', 'installing' ]);
    const widths = header.filter ((h) => h.width !== null).map ((h) => h.width);
    assert.ok (widths.every ((w, i) => i === 0 || w >= widths[i - 1]), `header bar ${widths}`);
    assert.ok (widths.at (-1) === 100);

    // While the job ran every install button was disabled; now the header says what is left.
    assert.equal (await page.textContent ('.topo p'), '6 plugins not installed.');
    assert.equal (await page.textContent ('.topo .bt'), 'Install all');
    assert.deepEqual (problems, []);
    await close();
});

test ('install all: one install of every plugin not installed, in list order, then up to date; a length the server leaves out shows only what came', async () =>
{
    const { page, nativeCalls, problems, close } = await signedIn ('en', { installPace: '10' }, {});

    assert.equal (await page.textContent ('.topo p'), '9 plugins not installed.');
    assert.deepEqual (await page.$$eval ('.topo .bt', (l) => l.map ((b) => [ b.textContent, b.className, b.dataset.action ])),
                      [ [ 'Install all', 'bt p', 'install-all' ] ]);
    assert.deepEqual (await page.$eval ('[data-action=install-all]', (b) =>
    {
        b.click();
        const now = document.querySelector ('[data-action=install-all]');
        return [ now.textContent, now.disabled, document.querySelector ('.topo .job span').textContent,
                 Array.from (document.querySelectorAll ('.lin .ac .bt'), (x) => x.disabled).every (Boolean) ];
    }), [ 'Installing', true, 'Downloading 1 of 9', true ]);

    await page.waitForSelector ('[data-action=install-all]', { state: 'detached', timeout: 30000 });
    assert.deepEqual ((await nativeCalls ('install')).map ((c) => c.args[0]),
                      [ ORDER.map ((id) => ({ plugin: id, version: VERSIONS[id] })) ]);
    assert.equal (await page.textContent ('.topo p'), 'Everything is up to date.');
    assert.equal (await page.$$eval ('.topo .bt, .aviso', (l) => l.length), 0);

    const third = (await seen (page, `row:${ORDER[2]}`)).filter ((r) => r.text.startsWith ('Downloading, '));
    assert.ok (third.length > 0 && third.every ((r) => /^Downloading, [\d.]+ (kB|MB)$/.test (r.text) && r.width === null),
               JSON.stringify (third));
    assert.deepEqual (problems, []);
    await close();
});

// [lang, the texts waited for before each picture: a row's status or the header's job line]
const PICTURES =
[
    [ 'pt', [ [ '13-progresso-baixando', 'row:kestrune-tilt', /^Baixando, [1-9]/ ], [ '14-progresso-conferindo', 'row:kestrune-tilt', /^Conferindo o download$/ ],
              [ '15-progresso-baixando-2', 'row:bolvar-echo', /^Baixando, [1-9]/ ], [ '16-progresso-autorizacao', 'job', /^Aguardando a sua autorização$/ ],
              [ '17-progresso-instalando', 'job', /^Instalando 2 plugins$/ ] ] ],
    [ 'en', [ [ '13-progresso-baixando', 'row:kestrune-tilt', /^Downloading, [1-9]/ ], [ '14-progresso-conferindo', 'row:kestrune-tilt', /^Checking the download$/ ],
              [ '15-progresso-baixando-2', 'row:bolvar-echo', /^Downloading, [1-9]/ ], [ '16-progresso-autorizacao', 'job', /^Waiting for your permission$/ ],
              [ '17-progresso-instalando', 'job', /^Installing 2 plugins$/ ] ] ]
];

for (const [lang, pictures] of PICTURES)
{
    test (`pictures of the progress states (${lang})`, async () =>
    {
        const { page, problems, close } = await signedIn (lang, { installPace: '900' }, UPDATES);
        await page.evaluate (() => document.fonts.ready);
        await page.click ('[data-action=update-all]');

        for (const [name, part, pattern] of pictures)
        {
            await page.waitForFunction (([p, source]) =>
                new RegExp (source).test (document.querySelector (`[data-live="${p}"] span`)?.textContent ?? ''), [ part, pattern.source ],
                { timeout: 20000 });
            await page.screenshot ({ path: path.join (shots, `chromium-${lang}-${name}.png`) });
        }

        await page.waitForSelector ('[data-action=update-all]', { state: 'detached', timeout: 20000 });
        assert.deepEqual (problems, []);
        await close();
    });
}

const MANUALS = '/home/ana/.config/kestrune-access/manuals';

for (const [lang, text] of [ [ 'pt', 'Não há um programa para abrir PDF neste computador. O manual foi salvo em:' ],
                             [ 'en', 'There is no program for PDF files on this computer. The manual was saved to:' ] ])
{
    test (`a manual no program can open shows where its file is (${lang})`, async () =>
    {
        const { page, stored, problems, close } = await signedIn (lang, { noPdfViewer: MANUALS }, UPDATES);

        await page.click ('[data-action=manual][data-id=kestrune-lane]');
        await page.waitForSelector ('.aviso .caminho');
        assert.equal (await stored ('dev.opened'), 'manual:kestrune');
        assert.deepEqual (await page.$eval ('.aviso', (a) => [ a.firstChild.textContent, a.querySelector ('.caminho').textContent,
                                                               getComputedStyle (a.querySelector ('.caminho')).userSelect ]),
                          [ text, `${MANUALS}/kestrune.pdf`, 'text' ]);
        assert.equal (await page.textContent ('#alerta'), `${text} ${MANUALS}/kestrune.pdf`);
        await page.screenshot ({ path: path.join (shots, `chromium-${lang}-18-manual-caminho.png`) });

        // Like every notice, it stays until an action clears it.
        await page.click ('[data-action=tab][data-id=plugins]');
        await page.waitForFunction (() => ! document.querySelector ('.aviso'));
        assert.deepEqual (problems, []);
        await close();
    });
}
