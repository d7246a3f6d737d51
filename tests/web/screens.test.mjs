// The application view against the real account server: the plugins screen
// with installs, the account screen in its three subscription states, the
// password change, tab reloads, the language switch and signing out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStaticServer } from './lib/static-server.mjs';
import { startAccountServer, admin } from './lib/account-server.mjs';
import { launchChromium, openPage } from './lib/chromium.mjs';
import { webRoot } from './lib/setting.mjs';
import { seedShop, tokenFor, at, ACCOUNTS, PASSWORD, VERSIONS } from './lib/shop.mjs';

const CHANGER = 'hugo@kestrune.test';
const RELOADER = 'iris@kestrune.test';
const SWITCHER = 'joao@kestrune.test';

let site;
let server;
let browser;

before (async () =>
{
    site = await startStaticServer (webRoot());
    server = await startAccountServer ({ seed: async (folder) =>
    {
        await seedShop (folder, { withPassword: [ CHANGER, RELOADER, SWITCHER ] });
        await admin (folder, [ 'purchase', SWITCHER, 'kestrune-summit' ]);
    } });
    browser = await launchChromium();
});

after (async () =>
{
    await browser?.close();
    await server?.stop();
    await site?.close();
});

async function signedIn (email, lang, extra = {})
{
    const token = await tokenFor (server.url, email);
    const opened = await openPage (browser, site, { ...extra, query: { api: server.url, lang, ...(extra.query ?? {}) },
                                                    storage: { 'dev.token': token, ...(extra.storage ?? {}) } });
    await opened.page.waitForSelector ('aside.lado');
    const sent = [];
    opened.page.on ('request', (r) => { if (r.method() !== 'OPTIONS') sent.push ({ path: new URL (r.url()).pathname, lang: r.headers()['accept-language'] }); });
    return { ...opened, token, sent };
}

const texts = (page, selector) => page.$$eval (selector, (list) => list.map ((e) => e.textContent));

async function openTab (page, id)
{
    await page.click (`[data-action=tab][data-id=${id}]`);
    await page.waitForSelector (`.nav button.at[data-id=${id}]`);
}

test ('the plugins screen: lines, statuses, badge, install, update all and the manual', async () =>
{
    const installed = { 'kestrune-tilt': '2.0.0', 'kestrune-lane': VERSIONS['kestrune-lane'], 'bolvar-echo': '9.9.9' };
    const { page, nativeCalls, stored, close } = await signedIn (ACCOUNTS.active, 'pt', { storage: { 'dev.installed': installed } });

    assert.deepEqual (await texts (page, '.grupo h3'), [ 'Kestrune', 'Bolvar', 'Quillon' ]);
    assert.deepEqual (await texts (page, '.grupo span'), [ '4 plugins', '4 plugins', '1 plugin' ]);
    assert.deepEqual (await texts (page, '.lin .nm b'), [ 'Kestrune Summit', 'Kestrune Tilt', 'Kestrune Lane', 'Kestrune Press',
                                                         'Bolvar Chant', 'Bolvar Clamp', 'Bolvar Hall', 'Bolvar Echo', 'Quillon Stack' ]);
    assert.equal (await page.textContent ('.lin .nm span'), 'Masterização');

    const statusOf = (id) => page.$eval (`.lin:has([data-id="${id}"]) .st`, (e) => [ e.className, e.textContent ]);
    assert.deepEqual (await statusOf ('kestrune-summit'), [ 'st', 'Comprado, não instalado' ]);
    assert.deepEqual (await statusOf ('kestrune-press'), [ 'st', 'Na assinatura, não instalado' ]);
    assert.deepEqual (await statusOf ('quillon-stack'), [ 'st', 'Licença de cortesia, não instalado' ]);
    assert.deepEqual (await statusOf ('kestrune-tilt'), [ 'st av', `Atualização disponível: ${VERSIONS['kestrune-tilt']} · para todos` ]);
    assert.deepEqual (await statusOf ('bolvar-echo'), [ 'st av', `Atualização disponível: ${VERSIONS['bolvar-echo']} · para todos` ]);
    assert.deepEqual (await statusOf ('kestrune-lane'), [ 'st ok', `Instalado, ${VERSIONS['kestrune-lane']} · para todos` ]);

    assert.equal (await page.textContent ('.topo p'), '2 atualizações disponíveis. 6 plugins não instalados.');
    assert.equal (await page.textContent ('.nav em'), '2');

    await page.click ('[data-action=update-all]');
    await page.waitForSelector ('[data-action=update-all]', { state: 'detached' });
    assert.deepEqual ((await nativeCalls ('install')).map ((c) => c.args),
                      [ [ [ { plugin: 'kestrune-tilt', version: VERSIONS['kestrune-tilt'] },
                            { plugin: 'bolvar-echo', version: VERSIONS['bolvar-echo'] } ], 'system' ] ]);
    assert.equal (await page.textContent ('.topo p'), '6 plugins não instalados.');
    assert.equal (await page.$$eval ('.nav em', (l) => l.length), 0);

    await page.click ('[data-action=install][data-id=kestrune-summit]');
    await page.waitForSelector ('[data-action=manual][data-id=kestrune-summit]');
    assert.deepEqual (await statusOf ('kestrune-summit'), [ 'st ok', `Instalado, ${VERSIONS['kestrune-summit']} · para todos` ]);

    await page.click ('[data-action=manual][data-id=kestrune-summit]');
    await page.waitForFunction (() => localStorage.getItem ('dev.opened') !== null);
    assert.equal (await stored ('dev.opened'), 'manual:kestrune');
    await close();
});

// The computer's answer for every copy: a shadowing old copy of one plugin, a
// single copy with a version kept to go back to, and two Flatpak DAWs.
const COPIES =
{
    copies:
    {
        'kestrune-tilt': { installed: [ { place: 'user', path: '/home/ana/.vst3/Kestrune Tilt.vst3', version: '1.0' },
                                        { place: 'system', path: '/usr/local/lib/vst3/Kestrune Tilt.vst3', version: VERSIONS['kestrune-tilt'] } ],
                           loaded: 'user', previous: [] },
        'kestrune-lane': { installed: [ { place: 'system', path: '/usr/local/lib/vst3/Kestrune Lane.vst3', version: VERSIONS['kestrune-lane'] } ],
                           loaded: 'system', previous: [ { place: 'system', version: '0.9' } ] }
    },
    flatpak: [ { id: 'com.bitwig.BitwigStudio', name: 'Bitwig Studio', user: true, system: false },
               { id: 'org.ardour.Ardour', name: 'Ardour', user: false, system: false } ]
};

test ('where plugins go: the setting, every copy with the one hosts use, the Flatpak hosts, and no prompt to show', async () =>
{
    const installed = { 'kestrune-tilt': '1.0', 'kestrune-lane': VERSIONS['kestrune-lane'] };
    const { page, nativeCalls, stored, close } = await signedIn (ACCOUNTS.active, 'en',
        { storage: { 'dev.installed': installed, 'dev.copies': COPIES }, query: { installError: 'no_agent' } });

    // Two copies: one line each, the one hosts use first, each with its own actions.
    const row = (id) => `.lin:has([data-id="${id}"])`;
    assert.deepEqual (await page.$$eval (`${row ('kestrune-tilt')} .copia`, (l) => l.map ((c) => c.querySelector ('.st').textContent)),
                      [ `1.0 · only for you · used by audio applications · Update available: ${VERSIONS['kestrune-tilt']}`,
                        `${VERSIONS['kestrune-tilt']} · for everyone · not used` ]);
    assert.deepEqual (await page.$$eval (`${row ('kestrune-tilt')} .copia button`, (l) => l.map ((b) => [ b.textContent, b.dataset.action, b.dataset.place ])),
                      [ [ 'Update for me', 'install', 'user' ], [ 'Remove…', 'remove', 'user' ], [ 'Remove…', 'remove', 'system' ] ]);
    assert.equal (await page.textContent (`${row ('kestrune-lane')} .st`), `Installed, ${VERSIONS['kestrune-lane']} · for everyone`);
    assert.deepEqual (await page.$$eval (`${row ('kestrune-lane')} .ac button`, (l) => l.map ((b) => [ b.textContent, b.getAttribute ('aria-label') ])),
                      [ [ 'Back to 0.9', 'Back to 0.9 Kestrune Lane' ], [ 'Remove…', 'Remove… Kestrune Lane' ], [ 'Open manual', 'Open manual Kestrune Lane' ] ]);

    // Installed for everyone, no Flatpak DAW sees the plugins; for the person alone, only Ardour would not.
    assert.match (await page.textContent ('.cont .aviso'), /^Bitwig Studio, Ardour \(Flatpak\) cannot see plugins installed for everyone/);

    // Without an agent the prompt cannot be shown: said so, and "Only for me" offered.
    await page.click (`${row ('kestrune-tilt')} [data-action=install]`);
    const noAgent = '.aviso:has-text("could not show the administrator password prompt")';
    await page.waitForSelector (noAgent);
    assert.match (await page.textContent ('#alerta'), /could not show the administrator password prompt/);
    assert.deepEqual ((await nativeCalls ('install')).map ((c) => c.args), [ [ [ { plugin: 'kestrune-tilt', version: VERSIONS['kestrune-tilt'] } ], 'user' ] ]);
    await page.click (`${noAgent} [data-action=place][data-id=user]`);
    assert.equal (await stored ('dev.place'), 'user');

    // Update all updates the copies in the chosen place: now the person's own.
    await page.click ('[data-action=update-all]');
    await page.waitForFunction (() => window.__nativeCalls.filter ((c) => c.name === 'install').length === 2);
    assert.deepEqual ((await nativeCalls ('install'))[1].args, [ [ { plugin: 'kestrune-tilt', version: VERSIONS['kestrune-tilt'] } ], 'user' ]);

    // The setting, kept like the language.
    await openTab (page, 'ajustes');
    assert.deepEqual (await page.$$eval ('.escolha button', (l) => l.map ((b) => [ b.textContent, b.getAttribute ('aria-pressed') ])),
                      [ [ 'For everyone on this computer', 'false' ], [ 'Only for me', 'true' ] ]);
    assert.equal (await page.getAttribute ('.escolha', 'aria-label'), 'Where to install');
    assert.match (await page.textContent ('.cx'), /In ~\/\.vst3, in your home folder/);
    assert.match (await page.textContent ('.cont .aviso'), /^Ardour \(Flatpak\) cannot see your home folder/);
    await page.click ('.escolha [data-id=system]');
    assert.equal (await stored ('dev.place'), 'system');
    await page.reload();
    await page.waitForSelector ('aside.lado');
    await openTab (page, 'ajustes');
    assert.equal (await page.getAttribute ('.escolha [data-id=system]', 'aria-pressed'), 'true');
    await close();
});

// [account, lang, value, detail, button, purchases heading, rows]
const ACCOUNT_SCREENS =
[
    [ ACCOUNTS.active, 'pt', 'Ativa', 'Próxima cobrança em 1º de janeiro de 2027.', 'Gerenciar assinatura', '2 plugins',
      [ [ 'Kestrune Summit', 'Comprado em 1º de dezembro de 2026' ], [ 'Bolvar Hall', 'Comprado em 11 de março de 2026' ] ] ],
    [ ACCOUNTS.active, 'en', 'Active', 'Renews on January 1, 2027.', 'Manage subscription', '2 plugins',
      [ [ 'Kestrune Summit', 'Purchased on December 1, 2026' ], [ 'Bolvar Hall', 'Purchased on March 11, 2026' ] ] ],
    [ ACCOUNTS.ending, 'pt', 'Cancelada', 'Você usa os plugins até 21 de fevereiro de 2027.', 'Gerenciar assinatura', '1 plugin',
      [ [ 'Bolvar Echo', 'Comprado em 31 de maio de 2026' ] ] ],
    [ ACCOUNTS.ending, 'en', 'Canceled', 'Your subscription stays active until February 21, 2027.', 'Manage subscription', '1 plugin',
      [ [ 'Bolvar Echo', 'Purchased on May 31, 2026' ] ] ],
    [ ACCOUNTS.none, 'pt', 'Sem assinatura', 'Com a assinatura, você usa todos os plugins.', 'Conhecer a assinatura', 'Nenhuma compra', [] ],
    [ ACCOUNTS.none, 'en', 'No subscription', 'Subscribe to get access to all Kestrune Audio plugins.', 'Learn about the subscription', 'No purchases', [] ]
];

for (const [email, lang, value, detail, button, count, rows] of ACCOUNT_SCREENS)
{
    test (`the account screen of ${email} (${lang})`, async () =>
    {
        const { page, stored, close } = await signedIn (email, lang);
        await openTab (page, 'conta');

        assert.equal (await page.textContent ('main .topo h2'), lang === 'pt' ? 'Conta' : 'Account');
        assert.equal (await page.textContent ('main .topo p'), email);
        assert.equal (await page.textContent ('main .topo .bt.s'), lang === 'pt' ? 'Sair' : 'Sign out');

        const box = '.duas .cx.p:nth-child(1)';
        assert.equal (await page.textContent (`${box} h3`), lang === 'pt' ? 'Assinatura' : 'Subscription');
        assert.equal (await page.textContent (`${box} .v`), value);
        assert.equal (await page.textContent (`${box} .d`), detail);
        assert.equal (await page.textContent (`${box} .bt.s`), button);

        const password = '.duas .cx.p:nth-child(2)';
        assert.equal (await page.textContent (`${password} .v`), '••••••••••');
        assert.match (await page.textContent (`${password} .d`),
                      lang === 'pt' ? /^Alterada em (1º|[12]?\d|3[01]) de [a-zç]+ de \d{4}\.$/ : /^Changed on [A-Z][a-z]+ \d{1,2}, \d{4}\.$/);

        assert.deepEqual (await texts (page, 'main .grupo > *'), [ lang === 'pt' ? 'Compras' : 'Purchases', count ]);
        assert.deepEqual (await page.$$eval ('main .lin', (list) => list.map ((r) => [ r.querySelector ('.nm b').textContent,
                                                                                        r.querySelector ('.nm span').textContent ])), rows);
        assert.deepEqual (await texts (page, 'main .lin .st.ok'), rows.map (() => lang === 'pt' ? 'Licença permanente' : 'Perpetual license'));
        assert.equal (await page.$$eval ('main .lin button', (l) => l.length), 0);

        // No subscription links in the browser: the button opens nothing.
        await page.click (`${box} .bt.s`);
        await page.waitForTimeout (50);
        assert.equal (await stored ('dev.opened'), null);
        await close();
    });
}

test ('changing the password: a wrong current one, a weak new one, cancel, then success', async () =>
{
    const { page, close } = await signedIn (CHANGER, 'en');
    await openTab (page, 'conta');
    const box = '.duas .cx.p:nth-child(2)';
    const before = await page.textContent (`${box} .d`);

    await page.click ('[data-action=change-password]');
    assert.deepEqual (await page.$$eval (`${box} input`, (l) => l.map ((i) => [ i.id, i.name, i.type, i.autocomplete ])),
                      [ [ 'atual', 'current', 'password', 'current-password' ], [ 'nova', 'password', 'password', 'new-password' ] ]);
    assert.deepEqual (await texts (page, `${box} label`), [ 'Current password', 'New password' ]);
    assert.deepEqual (await texts (page, `${box} button`), [ 'Save', 'Cancel' ]);

    const attempt = async (current, next, expected) =>
    {
        await page.fill ('#atual', current);
        await page.fill ('#nova', next);
        await page.evaluate (() => { document.querySelector ('.cx.p .erro').textContent = ''; });
        await page.click (`${box} button[type=submit]`);
        await page.waitForFunction (() => document.querySelector ('.cx.p .erro')?.textContent !== '');
        assert.equal (await page.textContent (`${box} .erro`), expected);
        assert.equal (await page.inputValue ('#atual'), '');
    };

    await attempt ('not my password', 'Cobalt-Harbor-Sketch-4417', 'Incorrect password.');
    await attempt (PASSWORD, 'tiny', 'Your password must be at least 12 characters long.');

    await page.click ('[data-action=cancel-password]');
    assert.equal (await page.$$eval ('#atual', (l) => l.length), 0);
    assert.equal (await page.textContent (`${box} .d`), before);

    await page.click ('[data-action=change-password]');
    assert.equal (await page.textContent (`${box} .erro`), '');
    await page.fill ('#atual', PASSWORD);
    await page.fill ('#nova', 'Cobalt-Harbor-Sketch-4417');
    await page.click (`${box} button[type=submit]`);
    await page.waitForSelector ('[data-action=change-password]');
    assert.match (await page.textContent (`${box} .d`), /^Changed on /);

    await tokenFor (server.url, CHANGER, 'Cobalt-Harbor-Sketch-4417');
    await close();
});

test ('a tab click reloads the data that another computer changed', async () =>
{
    const { page, sent, close } = await signedIn (RELOADER, 'en');
    await openTab (page, 'conta');
    assert.equal (await page.textContent ('.duas .cx.p .v'), 'No subscription');

    await admin (server.dataFolder, [ 'subscription', RELOADER, 'active', '--next-charge', String (at ('2027-03-01')) ]);
    await admin (server.dataFolder, [ 'purchase', RELOADER, 'bolvar-clamp', '--at', String (at ('2026-07-04')) ]);

    sent.length = 0;
    await page.click ('[data-action=tab][data-id=conta]');
    await page.waitForFunction (() => document.querySelector ('.duas .cx.p .v').textContent === 'Active');
    assert.equal (await page.textContent ('.duas .cx.p .d'), 'Renews on March 1, 2027.');
    assert.deepEqual (await texts (page, 'main .lin .nm b'), [ 'Bolvar Clamp' ]);
    assert.deepEqual (sent.filter ((r) => r.path.startsWith ('/v1/')).map ((r) => r.path).sort(), [ '/v1/account', '/v1/plugins' ]);

    await openTab (page, 'plugins');
    assert.equal (await page.$$eval ('main .lin', (l) => l.length), 9);
    await close();
});

test ('the language switch: texts at once, the lang attribute, the choice kept, data asked again, the showcase in the new language', async () =>
{
    const { page, nativeCalls, stored, sent, close } = await signedIn (SWITCHER, 'pt', { query: { showcase: 'bolvar-hall' } });
    await openTab (page, 'ajustes');
    await page.waitForTimeout (100);

    assert.equal (await page.textContent ('main h2'), 'Configurações');
    assert.equal (await page.$$eval ('main .topo p', (l) => l.length), 0);
    assert.equal (await page.textContent ('.cx .l .t b'), 'Idioma');
    assert.deepEqual (await page.$$eval ('.idioma button', (l) => l.map ((b) => [ b.textContent, b.className, b.getAttribute ('aria-pressed') ])),
                      [ [ 'Português', 'at', 'true' ], [ 'English', '', 'false' ] ]);
    assert.equal (await page.getAttribute ('.idioma', 'role'), 'group');
    assert.equal (await page.getAttribute ('.idioma', 'aria-label'), 'Idioma');

    // The current language: nothing at all happens.
    const before = sent.length;
    await page.evaluate (() => { window.__marker = document.querySelector ('main h2'); });
    await page.click ('[data-action=lang][data-id=pt]');
    await page.waitForTimeout (200);
    assert.equal (sent.length, before);
    assert.equal (await page.evaluate (() => window.__marker === document.querySelector ('main h2')), true);

    await page.click ('[data-action=lang][data-id=en]');
    assert.equal (await page.textContent ('main h2'), 'Settings');
    assert.equal (await page.getAttribute ('html', 'lang'), 'en');
    assert.equal (await page.textContent ('.nav button[data-id=plugins]'), 'My plugins');
    assert.deepEqual (await page.$$eval ('.idioma button', (l) => l.map ((b) => [ b.textContent, b.getAttribute ('aria-pressed') ])),
                      [ [ 'Português', 'false' ], [ 'English', 'true' ] ]);

    await page.waitForFunction (() => window.__nativeCalls.filter ((c) => c.name === 'copies').length >= 3);
    assert.deepEqual ((await nativeCalls ('setLanguage')).map ((c) => c.args), [ [ 'en' ] ]);
    assert.equal (await stored ('dev.lang'), 'en');

    const after = sent.slice (before);
    for (const path of [ '/v1/showcase', '/v1/plugins', '/v1/account' ])
        assert.ok (after.some ((r) => r.path === path && r.lang === 'en'), `${path} asked again in English`);

    await openTab (page, 'plugins');
    assert.equal (await page.textContent ('.lin .nm span'), 'Mastering');

    await openTab (page, 'conta');
    await page.click ('[data-action=signout]');
    await page.waitForSelector ('form[data-form=login]');
    assert.equal (await page.textContent ('h1'), 'Sign in');
    assert.equal (await page.textContent ('.vitrine .nome b'), 'Bolvar Hall');
    assert.equal (await page.textContent ('.vitrine .nome span'), 'Reverb');

    // The choice wins over the reported language at the next start.
    await page.reload();
    await page.waitForSelector ('form[data-form=login]');
    assert.equal (await page.textContent ('h1'), 'Sign in');
    await close();
});

test ('signing out tells the server, forgets the token and closes the password form', async () =>
{
    const { page, token, stored, nativeCalls, close } = await signedIn (ACCOUNTS.none, 'en');
    await openTab (page, 'conta');
    await page.click ('[data-action=change-password]');
    await page.click ('[data-action=signout]');
    await page.waitForSelector ('form[data-form=login]');

    assert.equal (await page.textContent ('.erro'), '');
    assert.equal (await stored ('dev.token'), null);
    assert.deepEqual ((await nativeCalls ('setToken')).map ((c) => c.args), [ [ null ] ]);

    const refused = await fetch (`${server.url}/v1/account`, { headers: { authorization: `Bearer ${token}` } });
    assert.equal (refused.status, 401);

    await page.fill ('#email', ACCOUNTS.none);
    await page.fill ('#senha', PASSWORD);
    await page.click ('form button[type=submit]');
    await page.waitForSelector ('aside.lado');
    await openTab (page, 'conta');
    assert.equal (await page.$$eval ('#atual', (l) => l.length), 0);
    await close();
});
