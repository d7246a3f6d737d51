// A person on a shared computer: the window acts in the place chosen in the
// settings, as the command line does; rows with copies in two places show each
// copy on a line of its own with its own actions, and fit at every supported
// size in both languages; a removal asks first; after an install the focus is
// never on Remove; Back is offered only to a version other than the installed one.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startStaticServer } from './lib/static-server.mjs';
import { startAccountServer } from './lib/account-server.mjs';
import { launchChromium, openPage } from './lib/chromium.mjs';
import { webRoot, artifactsFolder } from './lib/setting.mjs';
import { seedShop, tokenFor, ACCOUNTS, VERSIONS } from './lib/shop.mjs';
import { copy, sharedComputer, rowProblems } from './lib/shared-computer.mjs';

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

async function signedIn (lang, { place, copies, viewport, query } = {})
{
    const token = await tokenFor (server.url, ACCOUNTS.active);
    const opened = await openPage (browser, site, { query: { api: server.url, lang, ...(query ?? {}) },
                                                    storage: { 'dev.token': token, 'dev.place': place, 'dev.copies': copies } });

    if (viewport !== undefined)
        await opened.page.setViewportSize (viewport);

    await opened.page.waitForSelector ('.lin');
    return opened;
}

const row = (id) => `.lin:has(img[src$="thumb-${id}.jpg"])`;
const buttonsOf = (page, selector) => page.$$eval (`${selector} button`, (list) => list.map ((b) => [ b.textContent, b.dataset.action, b.dataset.place ?? '' ]));
const linesOf = (page, id) => page.$$eval (`${row (id)} .copia`, (list) => list.map ((l) => [ l.querySelector ('.st').textContent,
    ...Array.from (l.querySelectorAll ('button'), (b) => `${b.textContent} [${b.dataset.action} ${b.dataset.place}]`) ]));

test ('"Only for me": Install and Update act in the person\'s own place; a copy for everyone only through buttons that say so', async () =>
{
    const { page, nativeCalls, close } = await signedIn ('en', { place: 'user', copies: sharedComputer() });

    // For everyone only, current: the person may have a copy of their own.
    assert.deepEqual (await linesOf (page, 'kestrune-summit'),
                      [ [ `${VERSIONS['kestrune-summit']} · for everyone`, 'Remove for everyone… [remove system]' ],
                        [ 'Not installed only for you', 'Install for me [install user]' ] ]);

    // For everyone only, old: updating it needs the administrator, and says so.
    assert.deepEqual (await linesOf (page, 'kestrune-tilt'),
                      [ [ `1.0 · for everyone · Update available: ${VERSIONS['kestrune-tilt']}`, 'Update for everyone… [install system]', 'Remove for everyone… [remove system]' ],
                        [ 'Not installed only for you', 'Install for me [install user]' ] ]);

    // The person's own copy shadows the one for everyone: each has its own actions.
    const [ own, everyone ] = await linesOf (page, 'kestrune-lane');
    assert.deepEqual (own, [ `0.1 · only for you · used by audio applications · Update available: ${VERSIONS['kestrune-lane']}`,
                             'Update [install user]', 'Remove… [remove user]' ]);
    assert.deepEqual (everyone, [ `${VERSIONS['kestrune-lane']} · for everyone · not used`,
                                  'Back to 0.9 for everyone… [go-back system]', 'Remove for everyone… [remove system]' ]);
    assert.equal (await page.getAttribute (`${row ('kestrune-lane')} [data-action=remove][data-place=system]`, 'aria-label'),
                  'Remove for everyone… Kestrune Lane');

    // Nothing in the header updates a copy for everyone: Update all is the person's own copies.
    assert.equal (await page.textContent ('.topo p'), '1 update available. 2 updates available for everyone. 8 plugins not installed only for you.');
    await page.click ('[data-action=update-all]');
    await page.waitForFunction (() => window.__nativeCalls.filter ((c) => c.name === 'install').length === 1);
    await page.waitForSelector ('[data-action=update-all]', { state: 'detached' });
    assert.deepEqual ((await nativeCalls ('install'))[0].args, [ [ { plugin: 'kestrune-lane', version: VERSIONS['kestrune-lane'] } ], 'user' ]);

    await page.click (`${row ('kestrune-summit')} [data-action=install]`);
    await page.waitForFunction (() => window.__nativeCalls.filter ((c) => c.name === 'install').length === 2);
    assert.deepEqual ((await nativeCalls ('install'))[1].args, [ [ { plugin: 'kestrune-summit', version: VERSIONS['kestrune-summit'] } ], 'user' ]);
    await page.waitForSelector (`${row ('kestrune-summit')} .copia:has-text("used by audio applications")`);

    await page.click (`${row ('kestrune-tilt')} [data-action=install][data-place=system]`);
    await page.waitForFunction (() => window.__nativeCalls.filter ((c) => c.name === 'install').length === 3);
    assert.deepEqual ((await nativeCalls ('install'))[2].args, [ [ { plugin: 'kestrune-tilt', version: VERSIONS['kestrune-tilt'] } ], 'system' ]);
    await page.waitForSelector ('[data-action=install-all]:not([disabled])');

    // Install all, as install --for-me --all: every plugin without a copy of the person's own.
    await page.click ('[data-action=install-all]');
    await page.waitForFunction (() => window.__nativeCalls.filter ((c) => c.name === 'install').length === 4);
    const all = (await nativeCalls ('install'))[3].args;
    assert.equal (all[1], 'user');
    assert.deepEqual (all[0].map ((i) => i.plugin), [ 'kestrune-tilt', 'kestrune-press', 'bolvar-chant', 'bolvar-clamp', 'bolvar-hall',
                                                      'bolvar-echo', 'quillon-stack' ]);
    await page.waitForSelector ('[data-action=install-all]', { state: 'detached' });
    await close();
});

test ('"For everyone": the same rule the other way round, and Portuguese', async () =>
{
    const { page, nativeCalls, close } = await signedIn ('pt', { place: 'system', copies: sharedComputer() });

    // A single copy for everyone is a plain row; an old one is updated there.
    assert.deepEqual (await buttonsOf (page, row ('kestrune-tilt')), [ [ 'Remover…', 'remove', 'system' ], [ 'Atualizar', 'install', 'system' ] ]);

    const [ own, everyone ] = await linesOf (page, 'kestrune-lane');
    assert.deepEqual (own, [ `0.1 · só para você · usada pelos programas de áudio · Atualização disponível: ${VERSIONS['kestrune-lane']}`,
                             'Atualizar só para mim [install user]', 'Remover… [remove user]' ]);
    assert.deepEqual (everyone, [ `${VERSIONS['kestrune-lane']} · para todos · sem uso`, 'Voltar para a 0.9 [go-back system]', 'Remover… [remove system]' ]);

    assert.equal (await page.textContent ('.topo p'), '2 atualizações disponíveis. 1 atualização disponível só para você. 5 plugins não instalados.');

    // Without a copy for everyone, though one of the person's own: said so.
    const mine = await signedIn ('pt', { place: 'system', copies: sharedComputer ({
        'kestrune-press': { installed: [ copy ('user', VERSIONS['kestrune-press']) ], loaded: 'user', previous: [] } }) });
    assert.equal (await mine.page.textContent ('.topo p'), '2 atualizações disponíveis. 1 atualização disponível só para você. 5 plugins não instalados para todos.');
    await mine.close();
    await page.click ('[data-action=update-all]');
    await page.waitForFunction (() => window.__nativeCalls.filter ((c) => c.name === 'install').length === 1);
    assert.deepEqual ((await nativeCalls ('install'))[0].args, [ [ { plugin: 'kestrune-tilt', version: VERSIONS['kestrune-tilt'] },
                                                                   { plugin: 'bolvar-hall', version: VERSIONS['bolvar-hall'] } ], 'system' ]);
    await close();
});

test ('Back is offered only to a version other than the installed one', async () =>
{
    const { page, close } = await signedIn ('en', { place: 'system', copies: sharedComputer() });

    // bolvar-hall: 1.1.0 installed, 1.1.0 kept (an older reinstall left it so): nothing to go back to.
    assert.deepEqual (await buttonsOf (page, row ('bolvar-hall')), [ [ 'Remove…', 'remove', 'system' ], [ 'Update', 'install', 'system' ] ]);
    await close();

    const other = await signedIn ('en', { place: 'system', copies: sharedComputer ({
        'bolvar-hall': { installed: [ copy ('system', VERSIONS['bolvar-hall']) ], loaded: 'system', previous: [ { place: 'system', version: '1.1.0' } ] } }) });
    assert.deepEqual (await buttonsOf (other.page, row ('bolvar-hall')),
                      [ [ 'Back to 1.1.0', 'go-back', 'system' ], [ 'Remove…', 'remove', 'system' ], [ 'Open manual', 'manual', '' ] ]);
    await other.close();
});

test ('a removal asks first; Cancel keeps the plugin, and the question names the place', async () =>
{
    const { page, nativeCalls, close } = await signedIn ('en', { place: 'user', copies: sharedComputer() });
    const lane = row ('kestrune-lane');

    await page.click (`${lane} [data-action=remove][data-place=system]`);
    await page.waitForSelector (`${lane} .pergunta`);
    assert.equal (await page.textContent (`${lane} .pergunta`),
                  'Remove Kestrune Lane for everyone? Audio applications of every user of this computer lose it.');
    assert.equal (await page.evaluate (() => document.activeElement.dataset.action), 'cancel-remove', 'the safe answer has the focus');
    assert.equal (await page.evaluate (() => document.getElementById (document.activeElement.getAttribute ('aria-describedby'))?.textContent),
                  'Remove Kestrune Lane for everyone? Audio applications of every user of this computer lose it.',
                  'a screen reader hears the question with the answer that has the focus');
    assert.equal ((await nativeCalls ('remove')).length, 0, 'nothing removed yet');

    await page.keyboard.press ('Enter');
    await page.waitForSelector (`${lane} .pergunta`, { state: 'detached' });
    assert.equal ((await nativeCalls ('remove')).length, 0);
    assert.equal (await page.evaluate (() => [ document.activeElement.dataset.action, document.activeElement.dataset.place ].join (' ')), 'remove system');

    // Escape is Cancel too.
    await page.keyboard.press ('Enter');
    await page.waitForSelector (`${lane} .pergunta`);
    await page.keyboard.press ('Escape');
    await page.waitForSelector (`${lane} .pergunta`, { state: 'detached' });
    assert.equal (await page.evaluate (() => document.activeElement.dataset.action), 'remove');

    await page.click (`${lane} [data-action=remove][data-place=user]`);
    assert.equal (await page.textContent (`${lane} .pergunta`), 'Remove Kestrune Lane only for you?');
    await page.click (`${lane} [data-action=remove-confirmed]`);
    await page.waitForFunction (() => window.__nativeCalls.some ((c) => c.name === 'remove'));
    assert.deepEqual ((await nativeCalls ('remove'))[0].args, [ [ 'kestrune-lane' ], 'user' ]);
    await close();
});

test ('after an install by the keyboard the focus is on the new main button, never on Remove', async () =>
{
    const { page, close } = await signedIn ('en', { place: 'system', copies: { copies: {}, flatpak: [] } });

    await page.focus ('[data-action=install][data-id=kestrune-summit]');
    await page.keyboard.press ('Enter');
    await page.waitForSelector ('[data-action=manual][data-id=kestrune-summit]');
    await page.waitForFunction (() => document.activeElement.dataset.action === 'manual');
    assert.equal (await page.evaluate (() => document.activeElement.dataset.id), 'kestrune-summit');

    // A second Return opens the manual: it removes nothing.
    await page.keyboard.press ('Enter');
    assert.equal (await page.$$eval ('.pergunta', (l) => l.length), 0);
    await close();
});

const layoutProblems = (page) => page.evaluate (rowProblems);

for (const lang of [ 'pt', 'en' ])
{
    for (const [ width, height ] of [ [ 1280, 762 ], [ 1024, 600 ] ])
    {
        test (`two-copy rows fit at ${width} x ${height} (${lang})`, async () =>
        {
            const { page, close } = await signedIn (lang, { place: 'user', copies: sharedComputer(), viewport: { width, height } });

            await page.evaluate (() => document.fonts.ready);
            await page.waitForFunction (() => Array.from (document.images).every ((i) => i.complete));
            assert.deepEqual (await layoutProblems (page), []);

            await page.locator (row ('kestrune-lane')).scrollIntoViewIfNeeded();
            await page.screenshot ({ path: path.join (artifactsFolder(), `chromium-${lang}-two-copies-${width}x${height}.png`) });

            // The person's own place chosen the other way round, and a question open.
            await page.click (`${row ('kestrune-lane')} [data-action=remove][data-place=system]`);
            await page.waitForSelector ('.pergunta');
            assert.deepEqual (await layoutProblems (page), []);
            await close();
        });
    }
}
