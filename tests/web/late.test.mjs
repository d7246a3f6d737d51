// Answers that come late, against the real account server behind a proxy
// that holds one answer back until the test lets it go: each answer lands
// only in the session and view that asked for it, a redraw keeps what is
// being typed, failures are never shown as success, and an exception in an
// action gives its button back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStaticServer } from './lib/static-server.mjs';
import { startAccountServer, admin } from './lib/account-server.mjs';
import { startDelayProxy } from './lib/delay-proxy.mjs';
import { launchChromium, openPage } from './lib/chromium.mjs';
import { webRoot } from './lib/setting.mjs';
import { seedShop, tokenFor, PASSWORD } from './lib/shop.mjs';

const account = (name) => `${name}@late.kestrune.test`;
const FRESH = account ('fresh');
const WITH_PASSWORD = [ 'update', 'old-401', 'new-401', 'old-200', 'new-200', 'hasty', 'changer', 'next', 'broken', 'stale', 'thrown' ]
    .map (account);

let site;
let server;
let proxy;
let browser;

before (async () =>
{
    site = await startStaticServer (webRoot());
    server = await startAccountServer ({ seed: async (folder) =>
    {
        await seedShop (folder, { withPassword: WITH_PASSWORD, fresh: [ FRESH ] });

        for (const email of WITH_PASSWORD)
            await admin (folder, [ 'subscription', email, 'active', '--next-charge', String (Date.parse ('2027-01-01T15:00:00Z')) ]);
    } });
    proxy = await startDelayProxy (server.url);
    browser = await launchChromium();
});

after (async () =>
{
    await browser?.close();
    await proxy?.close();
    await server?.stop();
    await site?.close();
});

const TEXTS =
{
    fallback: 'Something went wrong. Try again.',
    network: 'Cannot reach the server. Check your internet connection and try again.',
    resent: 'If 1 minute has passed, a new code has been sent.'
};

// The page talks to the server through the proxy; tokens are asked of the
// server directly, as another sign-in would.
async function open ({ query = {}, storage = {}, token } = {})
{
    const opened = await openPage (browser, site, { query: { api: proxy.url, lang: 'en', ...query },
                                                    storage: token !== undefined ? { 'dev.token': token, ...storage } : storage });
    return opened;
}

async function signInWithForm (page, email)
{
    await page.waitForSelector ('form[data-form=login]');
    await page.fill ('#email', email);
    await page.fill ('#senha', PASSWORD);
    await page.click ('form button[type=submit]');
    await page.waitForSelector ('aside.lado');
}

async function openTab (page, id)
{
    await page.click (`[data-action=tab][data-id=${id}]`);
    await page.waitForSelector (`.nav button.at[data-id=${id}]`);
}

const focused = (page) => page.evaluate (() => [ document.activeElement?.id ?? '', document.activeElement?.selectionStart ?? null ]);
const count = (page, selector) => page.$$eval (selector, (l) => l.length);

// A moment for the page to take an answer the proxy has just passed on.
const settle = (page) => page.waitForTimeout (250);

test ('1. an install answered after moving to the password form leaves its error and the typing alone', async () =>
{
    const token = await tokenFor (server.url, account ('update'));
    const { page, nativeCalls, problems, close } = await open ({ token, query: { installError: 'plugin_in_use', installPace: '120' },
                                                                 storage: { 'dev.installed': { 'kestrune-tilt': '2.0.0' } } });
    await page.waitForSelector ('.lin');

    await page.click ('[data-action=install][data-id=kestrune-tilt]');
    await openTab (page, 'conta');
    await page.waitForSelector ('.duas');
    await page.click ('[data-action=change-password]');
    await page.click ('#atual');
    await page.keyboard.type ('half typed');
    await page.keyboard.press ('ArrowLeft');

    // The tab's load asks once, the install's end once more.
    await page.waitForFunction (() =>
    {
        const names = window.__nativeCalls.map ((c) => c.name);
        return names.slice (names.indexOf ('install')).filter ((n) => n === 'copies').length >= 2;
    }, null, { timeout: 20000 });
    await settle (page);

    assert.equal (await page.textContent ('.cx.p .erro'), '');
    assert.equal (await page.inputValue ('#atual'), 'half typed');
    assert.deepEqual (await focused (page), [ 'atual', 9 ]);
    assert.equal ((await nativeCalls ('install')).length, 1);

    // The job is over: the row offers its update again.
    await openTab (page, 'plugins');
    assert.equal (await page.textContent ('[data-action=install][data-id=kestrune-tilt]'), 'Update');
    assert.equal (await page.isDisabled ('[data-action=install][data-id=kestrune-tilt]'), false);
    assert.deepEqual (problems, []);
    await close();
});

// [fault, the held answer's stage, old account, new account, the status the old request meets]
const OLD_SESSION =
[
    [ '2. a 401 to an old session\'s request leaves the new session signed in', 'request', 'old-401', 'new-401', 401 ],
    [ '3. a 200 to an old session\'s request shows nothing of the old account', 'response', 'old-200', 'new-200', 200 ]
];

for (const [name, stage, oldName, newName, status] of OLD_SESSION)
{
    test (name, async () =>
    {
        const [oldEmail, newEmail] = [ account (oldName), account (newName) ];
        const token = await tokenFor (server.url, oldEmail);
        const { page, stored, problems, close } = await open ({ token });
        await page.waitForSelector ('.lin');

        const held = proxy.hold ({ method: 'GET', path: '/v1/account', token }, stage);
        await page.click ('[data-action=tab][data-id=conta]');
        await held.arrived;

        await page.click ('[data-action=signout]');
        await signInWithForm (page, newEmail);
        const newToken = await stored ('dev.token');
        assert.notEqual (newToken, token);

        held.release();
        assert.equal (await held.done, status);
        await settle (page);

        assert.equal (await count (page, 'aside.lado'), 1);
        assert.equal (await stored ('dev.token'), newToken);

        // The tab's first redraw, before its own reload, shows what the state holds.
        assert.deepEqual (await page.$eval ('[data-action=tab][data-id=conta]', (tab) =>
        {
            tab.click();
            return [ document.querySelector ('.pe b').textContent, document.querySelector ('main .topo p').textContent ];
        }), [ newEmail, newEmail ]);
        assert.deepEqual (problems, []);
        await close();
    });
}

test ('4. a sign-in answered after moving to first access leaves the new view and its field alone', async () =>
{
    const { page, problems, close } = await open();
    await page.waitForSelector ('form[data-form=login]');

    const held = proxy.hold ({ method: 'POST', path: '/v1/auth/login' }, 'response');
    await page.fill ('#email', account ('hasty'));
    await page.fill ('#senha', 'not the password');
    await page.click ('form button[type=submit]');
    await held.arrived;

    await page.click ('[data-action=first]');
    await page.fill ('#email', 'another@late.kestrune.test');
    held.release();
    assert.equal (await held.done, 401);
    await settle (page);

    assert.equal (await page.textContent ('h1'), 'First-time user?');
    assert.equal (await page.textContent ('.erro'), '');
    assert.equal (await page.inputValue ('#email'), 'another@late.kestrune.test');
    assert.equal ((await focused (page))[0], 'email');
    assert.deepEqual (problems, []);
    await close();
});

test ('5. a password change still under way does not swallow the next sign-in', async () =>
{
    const token = await tokenFor (server.url, account ('changer'));
    const { page, problems, close } = await open ({ token });
    await openTab (page, 'conta');
    await page.waitForSelector ('.duas');
    await page.click ('[data-action=change-password]');
    await page.fill ('#atual', PASSWORD);
    await page.fill ('#nova', 'Cobalt-Harbor-Sketch-4417');

    const held = proxy.hold ({ method: 'POST', path: '/v1/account/password' }, 'response');
    await page.click ('.cx.p button[type=submit]');
    await held.arrived;

    await page.click ('[data-action=signout]');
    const before = proxy.requests.length;
    await signInWithForm (page, account ('next'));
    assert.equal (proxy.requests.slice (before).filter ((r) => r.path === '/v1/auth/login').length, 1);

    held.release();
    await held.done;
    await settle (page);
    assert.equal (await page.textContent ('.pe b'), account ('next'));
    assert.equal (await count (page, '.aviso'), 0);
    assert.deepEqual (problems, []);
    await close();
});

test ('6. the resend answer keeps the code digits typed meanwhile', async () =>
{
    const { page, problems, close } = await open();
    await page.click ('[data-action=first]');
    await page.fill ('#email', FRESH);
    await page.click ('form button[type=submit]');
    await page.waitForSelector ('#c0');

    const held = proxy.hold ({ method: 'POST', path: '/v1/auth/start' }, 'response');
    await page.click ('[data-action=resend]');
    await held.arrived;
    await page.focus ('#c0');
    await page.keyboard.type ('123');
    held.release();
    await held.done;
    await page.waitForFunction ((text) => document.querySelector ('.erro').textContent === text, TEXTS.resent);

    assert.deepEqual (await page.$$eval ('[data-code]', (l) => l.map ((b) => b.value)), [ '1', '2', '3', '', '', '' ]);
    assert.equal ((await focused (page))[0], 'c3');
    assert.deepEqual (problems, []);
    await close();
});

// [how the plugin list fails, the text shown]
const LOAD_FAILURES =
[
    [ { status: 500, text: 'down for a moment' }, TEXTS.fallback ],
    [ { drop: true }, TEXTS.network ]
];

for (const [failure, text] of LOAD_FAILURES)
{
    test (`7. a plugin list that fails after sign-in (${failure.drop ? 'network' : failure.status}) is shown as a failure, not as up to date`, async () =>
    {
        const { page, problems, close } = await open();
        const failing = proxy.fail ({ method: 'GET', path: '/v1/plugins' }, failure);
        await signInWithForm (page, account ('broken'));

        assert.equal (await page.$eval ('.aviso', (a) => a.firstChild.textContent), text);
        assert.equal (await count (page, '.lin, main .topo p, main .topo .bt'), 0);
        assert.ok (! (await page.textContent ('main')).includes ('up to date'));
        failing.end();

        // The next load succeeds and takes the notice's place.
        await page.click ('[data-action=tab][data-id=plugins]');
        await page.waitForSelector ('.lin');
        assert.equal (await count (page, '.aviso'), 0);
        assert.deepEqual (problems, []);
        await close();
    });
}

for (const [failure, text] of LOAD_FAILURES)
{
    test (`8. after a failed start-up load (${failure.drop ? 'network' : failure.status}) the session stays open with the failure and a retry, and the stored token stays`, async () =>
    {
        const token = await tokenFor (server.url, account ('stale'));
        const failing = proxy.fail ({ method: 'GET', path: '/v1/plugins' }, failure);
        const { page, stored, problems, close } = await open ({ token });
        await page.waitForSelector ('.aviso [data-action=retry]');

        assert.equal (await page.$eval ('.aviso', (a) => a.firstChild.textContent), text);
        assert.equal (await count (page, '.lin'), 0);
        assert.equal (await stored ('dev.token'), token);
        failing.end();

        await page.click ('[data-action=retry]');
        await page.waitForSelector ('.lin');
        assert.equal (await count (page, '.aviso'), 0);
        assert.equal (await page.textContent ('.pe b'), account ('stale'));
        assert.deepEqual (problems, []);
        await close();
    });
}

test ('an exception in an action shows the general text and gives the button back', async () =>
{
    const { page, problems, close } = await open();
    await page.waitForSelector ('form[data-form=login]');

    // The token store fails once, as a broken native side would.
    await page.evaluate (() =>
    {
        const native = window.kestruneNative;
        const real = native.setToken;
        native.setToken = () => { native.setToken = real; throw new Error ('token store gone'); };
    });

    await page.fill ('#email', account ('thrown'));
    await page.fill ('#senha', PASSWORD);
    await page.click ('form button[type=submit]');
    await page.waitForFunction (() => document.querySelector ('.erro').textContent !== '');
    assert.equal (await page.textContent ('.erro'), TEXTS.fallback);
    assert.equal (await page.isDisabled ('form button[type=submit]'), false);

    await page.fill ('#senha', PASSWORD);
    await page.click ('form button[type=submit]');
    await page.waitForSelector ('aside.lado');
    assert.equal (await page.textContent ('.pe b'), account ('thrown'));
    assert.deepEqual (problems.filter ((p) => ! p.includes ('token store gone')), []);
    await close();
});

test ('a sign-in whose first load is refused returns to a usable sign-in view', async () =>
{
    const { page, stored, problems, close } = await open();
    const refusing = proxy.fail ({ method: 'GET', path: '/v1/plugins' }, { status: 401, text: '' });
    await page.waitForSelector ('form[data-form=login]');
    await page.fill ('#email', account ('thrown'));
    await page.fill ('#senha', PASSWORD);
    await page.click ('form button[type=submit]');
    await page.waitForFunction (() => window.__nativeCalls.filter ((c) => c.name === 'setToken').length === 2);
    await settle (page);
    refusing.end();

    assert.deepEqual (await page.$$eval ('form[data-form=login] button[type=submit]', (l) => l.map ((b) => b.disabled)), [ false ]);
    assert.equal (await page.textContent ('.erro'), '');
    assert.equal (await stored ('dev.token'), null);

    await page.fill ('#senha', PASSWORD);
    await page.click ('form button[type=submit]');
    await page.waitForSelector ('aside.lado');
    assert.deepEqual (problems, []);
    await close();
});
