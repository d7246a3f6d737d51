// A bad network and answers of the wrong shape: every request has a deadline,
// the screen is drawn before its data, a session without a connection is kept
// with a way to try again, answers that are not what the page reads (or are
// far too large) are errors shown as such, and the dead ends of a computer
// without a PDF viewer or a browser show where to go by hand.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startScriptedServer, deadAddress } from './lib/scripted-server.mjs';
import { pageSite } from './lib/page-site.mjs';

const pages = pageSite();

const TEXTS =
{
    network: 'Cannot reach the server. Check your internet connection and try again.',
    fallback: 'Something went wrong. Try again.',
    cancelled: 'The installation was canceled.'
};

const DEADLINE = 1500;
const never = () => new Promise (() => {});
const SHOWCASE = { status: 200, json: { plugins: [ { id: 'bolvar-hall', name: 'Bolvar Hall', description: 'Room' } ] } };

function plugin (id, version)
{
    return { id, name: id.toUpperCase(), description: 'about ' + id, version, line: 'bolvar', line_name: 'Bolvar', state: 'owned' };
}

const PLUGINS = { status: 200, json: { plugins: [ plugin ('bolvar-hall', '2.0'), plugin ('bolvar-echo', '1.0') ] } };
const ACCOUNT = { status: 200, json: { email: 'ana@kestrune.test', subscription: { state: 'active', next_charge: 1798761600000 }, purchases: [] } };

async function withPage (api, options, body)
{
    const opened = await pages.open ({ ...options, query: { api, lang: 'en', deadline: DEADLINE, ...(options.query ?? {}) } });

    try
    {
        await body (opened);
        assert.deepEqual (opened.problems, []);
    }
    finally
    {
        await opened.close();
    }
}

const notice = (page) => page.$eval ('.aviso', (e) => e.firstChild.textContent);
const count = (page, selector) => page.$$eval (selector, (l) => l.length);

test ('start-up draws at once: the showcase, the plugins and the account fill in; a passed deadline is no connection', async () =>
{
    let release;
    const late = new Promise ((resolve) => { release = resolve; });
    const server = await startScriptedServer ({
        'GET /v1/showcase': never,
        'GET /v1/plugins': async () => { await late; return PLUGINS; },
        'GET /v1/account': ACCOUNT,
        'POST /v1/auth/login': never
    });

    // Signed out: the sign-in view, whatever the showcase does; after the
    // deadline the built-in showcase, and a sign-in that never answers says so.
    await withPage (server.url, {}, async ({ page }) =>
    {
        assert.equal (await count (page, 'form[data-form=login]'), 1);
        await page.waitForSelector ('.vitrine .nome b', { timeout: 10000 });

        await page.fill ('#email', 'ana@kestrune.test');
        await page.fill ('#senha', 'a password');
        await page.click ('form button[type=submit]');
        await page.waitForFunction (() => document.querySelector ('.erro').textContent !== '', null, { timeout: 10000 });
        assert.equal (await page.textContent ('.erro'), TEXTS.network);
        assert.equal (await page.isDisabled ('form button[type=submit]'), false);
    });

    // Signed in: the application first, loading; the list fills in when it comes.
    await withPage (server.url, { storage: { 'dev.token': 'tok' } }, async ({ page }) =>
    {
        assert.equal (await count (page, 'aside.lado'), 1);
        assert.equal (await page.textContent ('main .topo p'), 'Loading…');
        release();
        await page.waitForSelector ('.lin');
        assert.equal (await count (page, '.lin'), 2);
    });

    await server.close();
});

test ('offline with a stored session: no connection, the session kept, and a retry that loads', async () =>
{
    const dead = await deadAddress();

    await withPage (dead, { storage: { 'dev.token': 'kept' } }, async ({ page, stored }) =>
    {
        await page.waitForSelector ('.aviso');
        assert.equal (await notice (page), TEXTS.network);
        assert.equal (await page.textContent ('.aviso .nota'), " The account's data cannot be reached.");
        assert.equal (await count (page, '.lin'), 0);
        assert.equal (await stored ('dev.token'), 'kept');

        // Still no server: the same notice again, and the session still kept.
        await page.click ('[data-action=retry]');
        await page.waitForSelector ('[data-action=retry]');
        assert.equal (await notice (page), TEXTS.network);
        assert.equal (await page.textContent ('.aviso .nota'), " The account's data cannot be reached.");
        assert.equal (await stored ('dev.token'), 'kept');
    });

    // With copies on this computer: they are listed, with their versions and
    // places, and the Account tab says the account cannot be reached too.
    const copies = {
        installed: { 'bolvar-hall': '1.0' },
        copies: { 'bolvar-hall': { installed: [ { place: 'user', path: '/home/ana/.vst3/Bolvar Hall.vst3', version: '1.0' } ], loaded: 'user' },
                  'kestrune-press': { installed: [ { place: 'system', path: '/usr/local/lib/vst3/Kestrune Press.vst3', version: '3.2.1' } ], loaded: 'system' } },
        flatpak: []
    };

    await withPage (dead, { storage: { 'dev.token': 'kept', 'dev.copies': copies } }, async ({ page }) =>
    {
        await page.waitForSelector ('.aviso');
        assert.equal (await notice (page), TEXTS.network);
        assert.equal (await page.textContent ('.aviso .nota'), " The account's data cannot be reached.");
        assert.equal (await count (page, '.lin'), 2);
        const rows = await page.$$eval ('.lin', (all) => all.map ((row) => row.textContent));
        assert.match (rows.find ((r) => r.includes ('Bolvar Hall')), /1\.0.*only for you/);
        assert.match (rows.find ((r) => r.includes ('Kestrune Press')), /3\.2\.1.*for everyone/);
        assert.equal (await count (page, '.lin button'), 0, 'nothing offered without the account');

        await page.click ('[data-action=tab][data-id=conta]');
        await page.waitForSelector ('.aviso [data-action=retry]');
        assert.equal (await page.textContent ('.aviso .nota'), " The account's data cannot be reached.");
    });

    // A server that comes back answers the retry.
    let up = false;
    const server = await startScriptedServer ({
        'GET /v1/showcase': SHOWCASE,
        'GET /v1/plugins': () => up ? PLUGINS : { drop: true },
        'GET /v1/account': ACCOUNT
    });

    await withPage (server.url, { storage: { 'dev.token': 'kept' } }, async ({ page }) =>
    {
        await page.waitForSelector ('[data-action=retry]');
        up = true;
        await page.click ('[data-action=retry]');
        await page.waitForSelector ('.lin');
        assert.equal (await count (page, '.aviso'), 0);
        assert.equal (await page.textContent ('.pe b'), 'ana@kestrune.test');
    });

    await server.close();
});

const WRONG_SHAPES =
[
    [ 'invalid JSON', { plugins: { status: 200, text: '{"plugins": [' } } ],
    [ 'an HTML page', { plugins: { status: 200, type: 'text/html', text: '<html><body>Welcome to the hotel network</body></html>' } } ],
    [ 'null', { plugins: { status: 200, json: null } } ],
    [ 'an array', { plugins: { status: 200, json: [ plugin ('bolvar-hall', '2.0') ] } } ],
    [ 'a record with no name', { plugins: { status: 200, json: { plugins: [ { id: 'bolvar-hall', version: '1.0', line: 'bolvar' } ] } } } ],
    [ 'a 500', { plugins: { status: 500, text: 'Internal Server Error' } } ],
    [ 'an e-mail that is a number', { account: { status: 200, json: { email: 12, subscription: {}, purchases: [] } } } ],
    [ 'an account that is an array', { account: { status: 200, json: [ 'ana@kestrune.test' ] } } ],
    [ 'a list of 5 MB', { plugins: { status: 200, json: { plugins: Array.from ({ length: 40000 }, (_, i) => plugin ('p' + i, 'x'.repeat (100))) } } } ],
    [ 'a list of 5 MB without a length', { plugins: { status: 200, chunked: true, json: { plugins: Array.from ({ length: 40000 }, (_, i) => plugin ('p' + i, 'x'.repeat (100))) } } } ]
];

for (const [what, answers] of WRONG_SHAPES)
{
    test (`a start-up answer of the wrong shape (${what}) is an error shown as such, never rendered`, async () =>
    {
        const server = await startScriptedServer ({
            'GET /v1/showcase': SHOWCASE,
            'GET /v1/plugins': answers.plugins ?? PLUGINS,
            'GET /v1/account': answers.account ?? ACCOUNT
        });

        await withPage (server.url, { storage: { 'dev.token': 'tok' } }, async ({ page, stored }) =>
        {
            await page.waitForSelector ('.aviso');
            assert.equal (await notice (page), TEXTS.fallback);
            assert.equal (await count (page, '.lin, [data-action=install], [data-action=install-all]'), 0);
            assert.equal (await page.textContent ('.pe b'), '');
            assert.equal (await count (page, '[data-action=retry]'), 1);
            assert.equal (await stored ('dev.token'), 'tok');
        });

        await server.close();
    });
}

test ('a manual no program opens can be shown in its folder, and its path copied', async () =>
{
    const server = await startScriptedServer ({ 'GET /v1/showcase': SHOWCASE, 'GET /v1/plugins': PLUGINS, 'GET /v1/account': ACCOUNT });

    await withPage (server.url, { storage: { 'dev.token': 'tok', 'dev.installed': { 'bolvar-hall': '2.0' } },
                                  query: { noPdfViewer: '/home/ana/.config/Kestrune Audio/manuals' } }, async ({ page, stored }) =>
    {
        await page.waitForSelector ('[data-action=manual]');
        await page.click ('[data-action=manual]');
        await page.waitForSelector ('.aviso .caminho');
        assert.equal (await page.textContent ('.aviso .caminho'), '/home/ana/.config/Kestrune Audio/manuals/bolvar.pdf');

        await page.click ('[data-action=show-folder]');
        await page.waitForFunction (() => localStorage.getItem ('dev.opened') === '"folder:bolvar"');
        assert.equal (await stored ('dev.opened'), 'folder:bolvar');
    });

    await server.close();
});

test ('Manage subscription with no browser says so and shows the address', async () =>
{
    const server = await startScriptedServer ({ 'GET /v1/showcase': SHOWCASE, 'GET /v1/plugins': PLUGINS, 'GET /v1/account': ACCOUNT });

    await withPage (server.url, { storage: { 'dev.token': 'tok' }, query: { links: '1', noBrowser: '1' } }, async ({ page }) =>
    {
        await page.waitForSelector ('.lin');
        await page.click ('[data-action=tab][data-id=conta]');
        await page.waitForSelector ('[data-action=manage-sub]');
        await page.click ('[data-action=manage-sub]');
        await page.waitForSelector ('.aviso .caminho');
        assert.match (await notice (page), /no web browser/);
        assert.equal (await page.textContent ('.aviso .caminho'), 'https://kestrune.com/account/subscription');
    });

    await server.close();
});

test ('Cancel stops an install under way; the items left out of an install are named', async () =>
{
    const server = await startScriptedServer ({ 'GET /v1/showcase': SHOWCASE, 'GET /v1/plugins': PLUGINS, 'GET /v1/account': ACCOUNT });
    const installed = { 'bolvar-hall': '1.0', 'bolvar-echo': '0.9' };

    await withPage (server.url, { storage: { 'dev.token': 'tok', 'dev.installed': installed }, query: { installPace: '300' } }, async ({ page, stored }) =>
    {
        await page.waitForSelector ('[data-action=update-all]');
        await page.click ('[data-action=update-all]');
        await page.waitForSelector ('[data-action=cancel-install]');
        await page.click ('[data-action=cancel-install]');
        await page.waitForSelector ('.aviso', { timeout: 20000 });
        assert.equal (await notice (page), TEXTS.cancelled);
        assert.equal (await count (page, '[data-action=cancel-install]'), 0);
        assert.deepEqual (await stored ('dev.installed'), installed);
    });

    // While any item is still on its way Cancel is offered, also on a screen
    // drawn anew after the first item has been downloaded (its tab clicked
    // again, which loads the lists again), and it still stops the job.
    await withPage (server.url, { storage: { 'dev.token': 'tok', 'dev.installed': installed }, query: { installPace: '500' } }, async ({ page, stored }) =>
    {
        await page.waitForSelector ('[data-action=update-all]');
        await page.click ('[data-action=update-all]');
        await page.waitForFunction (() => document.querySelector ('[data-live="row:bolvar-hall"]')?.textContent.includes ('Checking the download'),
                                    null, { timeout: 20000 });
        await page.click ('[data-action=tab][data-id=plugins]');
        await page.waitForSelector ('[data-action=update-all]');
        assert.match (await page.textContent ('[data-live="row:bolvar-echo"]') ?? '', /Downloading|Queued/, 'the second item is still on its way');
        assert.equal (await count (page, '[data-action=cancel-install]'), 1, 'Cancel is gone while an item is still downloading');
        await page.click ('[data-action=cancel-install]');
        await page.waitForSelector ('.aviso', { timeout: 20000 });
        assert.equal (await notice (page), TEXTS.cancelled);
        assert.deepEqual (await stored ('dev.installed'), installed);
    });

    await withPage (server.url, { storage: { 'dev.token': 'tok', 'dev.installed': installed },
                                  answers: { install: { ok: false, error: 'network', failed: [ { plugin: 'bolvar-echo', error: 'network' } ] } } }, async ({ page }) =>
    {
        await page.waitForSelector ('[data-action=update-all]');
        await page.click ('[data-action=update-all]');
        await page.waitForSelector ('.aviso');
        assert.equal (await notice (page), `Not done for BOLVAR-ECHO. ${TEXTS.network}`);
    });

    // A Cancel after some items were done says which were and which were not.
    await withPage (server.url, { storage: { 'dev.token': 'tok', 'dev.installed': installed },
                                  answers: { install: { ok: false, error: 'cancelled', failed: [ { plugin: 'bolvar-echo', operation: 'install', error: 'cancelled' } ] } } }, async ({ page }) =>
    {
        await page.waitForSelector ('[data-action=update-all]');
        await page.click ('[data-action=update-all]');
        await page.waitForSelector ('.aviso');
        assert.match (await notice (page), /^The installation was canceled\. Done: BOLVAR-HALL\. Not done: BOLVAR-ECHO\.$/);
    });

    await server.close();
});
