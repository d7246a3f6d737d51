// The page for people who do not see it or use no mouse, in Chromium against
// the real account server: axe-core finds no WCAG 2.1 AA fault on any screen
// in either language; buttons and bars carry names, errors are tied to their
// fields, the job and errors are told through regions that are there from the
// start; the keyboard alone gets through, and the focus stays put across redraws.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { startStaticServer } from './lib/static-server.mjs';
import { startAccountServer } from './lib/account-server.mjs';
import { launchChromium, openPage } from './lib/chromium.mjs';
import { webRoot } from './lib/setting.mjs';
import { seedShop, tokenFor, ACCOUNTS, PASSWORD, VERSIONS } from './lib/shop.mjs';

const AXE = createRequire (import.meta.url).resolve ('axe-core/axe.min.js');
const FIRST = 'nina@kestrune.test';

let site;
let server;
let browser;

before (async () =>
{
    site = await startStaticServer (webRoot());
    server = await startAccountServer ({ seed: (folder) => seedShop (folder, { fresh: [ FIRST ] }) });
    browser = await launchChromium();
});

after (async () =>
{
    await browser?.close();
    await server?.stop();
    await site?.close();
});

// Some updates, some installed, some not: every kind of row.
const INSTALLED = { 'kestrune-tilt': '2.0.0', 'kestrune-lane': VERSIONS['kestrune-lane'], 'bolvar-echo': '9.9.9' };

/** The WCAG 2.1 A and AA faults axe-core finds on the page as it is now. */
async function faults (page, where)
{
    if (! await page.evaluate (() => typeof window.axe === 'object'))
        await page.addScriptTag ({ path: AXE });

    // Let a redraw's fonts and transitions settle before colours are measured.
    await page.evaluate (() => document.fonts.ready);
    const result = await page.evaluate (() => window.axe.run (document, { runOnly: [ 'wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa' ] }));
    return result.violations.map ((v) => `${where}: ${v.id} (${v.nodes.length}): ${v.nodes.slice (0, 3).map ((n) => n.target.join (' ') + ' ' + n.failureSummary.replace (/\s+/g, ' ')).join (' | ')}`);
}

async function signedIn (lang, query = {}, installed = INSTALLED, email = ACCOUNTS.active)
{
    const token = await tokenFor (server.url, email);
    const opened = await openPage (browser, site, { query: { api: server.url, lang, ...query },
                                                    storage: { 'dev.token': token, 'dev.installed': installed } });
    await opened.page.waitForSelector ('.lin');
    return opened;
}

for (const lang of [ 'pt', 'en' ])
{
    test (`no WCAG 2.1 AA fault on any screen (${lang})`, async () =>
    {
        const found = [];

        // The four sign-in views, with and without an error.
        {
            const { page, close } = await openPage (browser, site, { query: { api: server.url, lang, showcase: 'kestrune-summit' } });
            found.push (...await faults (page, 'sign-in'));
            await page.fill ('#email', ACCOUNTS.active);
            await page.fill ('#senha', 'not the password');
            await page.press ('#senha', 'Enter');
            await page.waitForFunction (() => document.querySelector ('.erro').textContent !== '');
            found.push (...await faults (page, 'sign-in with an error'));

            await page.click ('[data-action=first]');
            await page.waitForSelector ('form[data-form=start]');
            found.push (...await faults (page, 'e-mail step'));
            await page.fill ('#email', FIRST);
            await page.press ('#email', 'Enter');
            await page.waitForSelector ('#c0');
            found.push (...await faults (page, 'code step'));
            const code = await server.waitForCode (FIRST, await server.mailCount (FIRST) - 1);
            await page.fill ('#c0', '0');
            for (let i = 0; i < 6; ++i)
                await page.fill (`#c${i}`, code[i]);
            await page.press ('#c5', 'Enter');
            await page.waitForSelector ('form[data-form=password]');
            found.push (...await faults (page, 'password step'));
            await close();
        }

        // The application: plugins with a notice and during an install, account, settings.
        {
            const { page, close } = await signedIn (lang, { installPace: '150' });
            found.push (...await faults (page, 'plugins'));
            await page.click ('[data-action=update-all]');
            await page.waitForSelector ('.barra');
            found.push (...await faults (page, 'plugins during an install'));
            await page.waitForSelector ('[data-action=update-all]', { state: 'detached', timeout: 20000 });

            await page.click ('[data-action=tab][data-id=conta]');
            await page.waitForSelector ('.duas');
            found.push (...await faults (page, 'account'));
            await page.click ('[data-action=change-password]');
            await page.fill ('#atual', 'wrong wrong wrong');
            await page.fill ('#nova', 'Another-Long-Password-1');
            await page.press ('#nova', 'Enter');
            await page.waitForFunction (() => document.querySelector ('.erro')?.textContent !== '');
            found.push (...await faults (page, 'password change with an error'));

            await page.click ('[data-action=tab][data-id=ajustes]');
            await page.waitForSelector ('.idioma');
            found.push (...await faults (page, 'settings'));
            await close();
        }

        {
            const { page, close } = await signedIn (lang, { installError: 'plugin_in_use' });
            await page.click ('[data-action=install][data-id=kestrune-summit]');
            await page.waitForSelector ('.aviso');
            found.push (...await faults (page, 'plugins with a notice'));
            await close();
        }

        assert.deepEqual (found, []);
    });
}

// The high-contrast style, as a browser that asks for more contrast gets it
// (the program sets the same class from the desktop's high-contrast theme).
for (const lang of [ 'pt', 'en' ])
{
    test (`the high-contrast style has no WCAG 2.1 AA fault (${lang})`, async () =>
    {
        const found = [];
        const more = { beforeLoad: (page) => page.emulateMedia ({ contrast: 'more' }) };

        {
            const { page, close } = await openPage (browser, site, { query: { api: server.url, lang, showcase: 'kestrune-summit' }, ...more });
            assert.equal (await page.evaluate (() => document.documentElement.classList.contains ('contraste')), true);
            assert.equal (await page.evaluate (() => getComputedStyle (document.body).backgroundColor), 'rgb(0, 0, 0)');
            found.push (...await faults (page, 'sign-in'));
            await page.fill ('#email', ACCOUNTS.active);
            await page.fill ('#senha', 'not the password');
            await page.press ('#senha', 'Enter');
            await page.waitForFunction (() => document.querySelector ('.erro').textContent !== '');
            found.push (...await faults (page, 'sign-in with an error'));
            await close();
        }

        {
            const token = await tokenFor (server.url, ACCOUNTS.active);
            const { page, close } = await openPage (browser, site, { query: { api: server.url, lang, installPace: '150' },
                                                                     storage: { 'dev.token': token, 'dev.installed': INSTALLED }, ...more });
            await page.waitForSelector ('.lin');
            found.push (...await faults (page, 'plugins'));
            await page.click ('[data-action=update-all]');
            await page.waitForSelector ('.barra');
            found.push (...await faults (page, 'plugins during an install'));
            await page.waitForSelector ('[data-action=update-all]', { state: 'detached', timeout: 20000 });
            await page.click ('[data-action=tab][data-id=conta]');
            await page.waitForSelector ('.duas');
            found.push (...await faults (page, 'account'));
            await page.click ('[data-action=tab][data-id=ajustes]');
            await page.waitForSelector ('.idioma');
            found.push (...await faults (page, 'settings'));
            await close();
        }

        assert.deepEqual (found, []);
    });
}

test ('row buttons say which plugin; bars have names and values; the job line and errors are told by regions there from the start', async () =>
{
    for (const [lang, install, update, manual] of [ [ 'en', 'Install', 'Update', 'Open manual' ], [ 'pt', 'Instalar', 'Atualizar', 'Abrir manual' ] ])
    {
        const { page, close } = await signedIn (lang, { installPace: '150' });

        // The visible label stays; the accessible name adds the plugin.
        const summit = page.getByRole ('button', { name: `${install} Kestrune Summit`, exact: true });
        assert.equal (await summit.textContent(), install);
        assert.equal (await page.getByRole ('button', { name: `${update} Kestrune Tilt`, exact: true }).count(), 1);
        assert.equal (await page.getByRole ('button', { name: `${manual} Kestrune Lane`, exact: true }).count(), 1);
        assert.equal (await page.getByRole ('button', { name: install, exact: true }).count(), 0);

        // The current tab, and only it, is the current page.
        assert.deepEqual (await page.$$eval ('.nav button', (l) => l.map ((b) => [ b.dataset.id, b.getAttribute ('aria-current') ])),
                          [ [ 'plugins', 'page' ], [ 'conta', null ], [ 'ajustes', null ] ]);

        // Status and alert regions exist before anything is told in them.
        assert.deepEqual (await page.$$eval ('[role=status], [role=alert]', (l) => l.map ((r) => [ r.id, r.getAttribute ('role'), r.isConnected ])),
                          [ [ 'anuncio', 'status', true ], [ 'alerta', 'alert', true ] ]);
        const told = await page.evaluate (() =>
        {
            window.__told = [];
            const region = document.getElementById ('anuncio');
            new MutationObserver (() => window.__told.push (region.textContent)).observe (region, { childList: true, characterData: true, subtree: true });
            return region.textContent;
        });
        assert.notEqual (told, '');

        await summit.click();
        const bar = page.getByRole ('progressbar', { name: 'Kestrune Summit' });
        await bar.waitFor();
        assert.match (await bar.getAttribute ('aria-valuetext'), lang === 'en' ? /^(Queued|Downloading, .*|Checking the download)$/ : /^(Na fila|Baixando, .*|Conferindo o download)$/);
        await page.waitForSelector ('[data-live]', { state: 'detached', timeout: 20000 });

        const said = await page.evaluate (() => window.__told.filter ((t, i, all) => t !== all[i - 1]));
        const expected = lang === 'en' ? [ /^Downloading 1 of 1$/, /^Waiting for your permission$/, /^Installing 1 plugin$/ ]
                                       : [ /^Baixando 1 de 1$/, /^Aguardando a sua autorização$/, /^Instalando 1 plugin$/ ];
        for (const pattern of expected)
            assert.ok (said.some ((t) => pattern.test (t)), `${pattern} told in ${JSON.stringify (said)}`);
        assert.equal (said.at (-1), await page.textContent ('.topo p'));
        await close();
    }

    // A wrong password: both fields invalid, described by the error line, which the alert region tells.
    const { page, close } = await openPage (browser, site, { query: { api: server.url, lang: 'en' } });
    assert.deepEqual (await page.$$eval ('input', (l) => l.map ((i) => i.getAttribute ('aria-invalid'))), [ null, null ]);
    await page.fill ('#email', ACCOUNTS.active);
    await page.fill ('#senha', 'not the password');
    await page.press ('#senha', 'Enter');
    await page.waitForFunction (() => document.getElementById ('alerta').textContent !== '');
    assert.deepEqual (await page.$$eval ('input', (l) => l.map ((i) => [ i.getAttribute ('aria-invalid'), i.getAttribute ('aria-describedby') ])),
                      [ [ 'true', 'erro' ], [ 'true', 'erro' ] ]);
    assert.equal (await page.textContent ('#erro'), 'Incorrect email or password.');
    assert.equal (await page.textContent ('#alerta'), 'Incorrect email or password.');
    await close();
});

/** What has the keyboard focus: its tag, data-action and data-id or id, and its accessible name's text. */
const focused = (page) => page.evaluate (() =>
{
    const e = document.activeElement;
    return [ e.tagName.toLowerCase(), e.dataset.action ?? e.id ?? '', e.dataset.id ?? '', e.getAttribute ('aria-label') ?? e.textContent ];
});

test ('the keyboard alone: sign in, tabs, an install, the language; the focus survives every redraw and Tab goes round', async () =>
{
    const { page, close } = await openPage (browser, site, { query: { api: server.url, lang: 'en', installPace: '100' },
                                                             storage: { 'dev.installed': INSTALLED } });

    assert.deepEqual (await focused (page), [ 'input', 'email', '', '' ]);
    await page.keyboard.type (ACCOUNTS.active);
    await page.keyboard.press ('Tab');
    await page.keyboard.type (PASSWORD);
    await page.keyboard.press ('Enter');

    // A new screen starts at its heading.
    await page.waitForSelector ('.lin');
    assert.deepEqual (await focused (page), [ 'h2', '', '', 'My plugins' ]);

    // Shift+Tab from the heading reaches the tabs; Enter keeps the focus on the tab across both redraws.
    for (let i = 0; i < 2; ++i)
        await page.keyboard.press ('Shift+Tab');
    assert.deepEqual (await focused (page), [ 'button', 'tab', 'conta', 'Account' ]);
    await page.keyboard.press ('Enter');
    await page.waitForSelector ('.duas');
    await page.waitForLoadState ('networkidle');
    assert.deepEqual (await focused (page), [ 'button', 'tab', 'conta', 'Account' ]);

    // Tab from the last control comes round to the first, and back.
    const keys = await page.$$eval ('#app button, #app input', (l) => l.filter ((e) => ! e.disabled).map ((e) => e.dataset.action));
    for (let i = 1; i < keys.length - 1; ++i)
        await page.keyboard.press ('Tab');
    assert.equal ((await focused (page))[1], keys.at (-1));
    await page.keyboard.press ('Tab');
    assert.deepEqual (await focused (page), [ 'button', 'tab', 'plugins', 'My plugins2, 2 updates available.' ]);
    await page.keyboard.press ('Shift+Tab');
    assert.equal ((await focused (page))[1], keys.at (-1));

    // An install by Enter: the row's button is disabled while it runs, so the
    // heading holds the focus, which then goes back to the row's new button.
    await page.keyboard.press ('Tab');
    await page.keyboard.press ('Enter');
    await page.waitForSelector ('[data-action=install][data-id=kestrune-summit]');
    await page.waitForLoadState ('networkidle');
    await page.focus ('[data-action=install][data-id=kestrune-summit]');
    await page.keyboard.press ('Enter');
    await page.waitForSelector ('[data-live]');
    assert.deepEqual (await focused (page), [ 'h2', '', '', 'My plugins' ]);
    await page.waitForSelector ('[data-live]', { state: 'detached', timeout: 20000 });
    assert.deepEqual (await focused (page), [ 'button', 'manual', 'kestrune-summit', 'Open manual Kestrune Summit' ]);

    // The language switch keeps its button focused in the new language.
    await page.focus ('[data-action=tab][data-id=ajustes]');
    await page.keyboard.press ('Enter');
    await page.waitForSelector ('.idioma');
    await page.focus ('[data-action=lang][data-id=pt]');
    await page.keyboard.press ('Enter');
    await page.waitForFunction (() => document.documentElement.lang === 'pt-BR');
    await page.waitForLoadState ('networkidle');
    assert.deepEqual (await focused (page), [ 'button', 'lang', 'pt', 'Português' ]);
    await close();
});

test ('the password form, the settings and the first-access steps: Cancel goes back to its button, a wrong current password marks only that field, the place is explained, the rule and the step are told', async () =>
{
    const token = await tokenFor (server.url, ACCOUNTS.active);
    const { page, close } = await openPage (browser, site, { query: { api: server.url, lang: 'en' }, storage: { 'dev.token': token } });
    await page.waitForSelector ('.lin');
    await page.focus ('[data-action=tab][data-id=conta]');
    await page.keyboard.press ('Enter');
    await page.waitForSelector ('.duas');

    await page.focus ('[data-action=change-password]');
    await page.keyboard.press ('Enter');
    await page.waitForSelector ('#atual');
    await page.fill ('#atual', 'wrong wrong wrong');
    await page.fill ('#nova', 'Another-Long-Password-1');
    await page.press ('#nova', 'Enter');
    await page.waitForFunction (() => document.getElementById ('erro')?.textContent !== '');
    assert.deepEqual (await page.$$eval ('form input', (l) => l.map ((i) => [ i.id, i.getAttribute ('aria-invalid') ])),
                      [ [ 'atual', 'true' ], [ 'nova', null ] ]);

    await page.focus ('[data-action=cancel-password]');
    await page.keyboard.press ('Enter');
    await page.waitForSelector ('#atual', { state: 'detached' });
    assert.deepEqual (await focused (page), [ 'button', 'change-password', '', 'Change password' ]);

    // The place's explanation describes its group.
    await page.click ('[data-action=tab][data-id=ajustes]');
    await page.waitForSelector ('.escolha');
    const described = await page.$eval ('.escolha', (g) => document.getElementById (g.getAttribute ('aria-describedby'))?.textContent);
    assert.match (described, /^In \/usr\/local\/lib\/vst3\./);
    await close();

    // First access: the current step, and the new password described by its rule.
    const first = await openPage (browser, site, { query: { api: server.url, lang: 'en' } });
    await first.page.click ('[data-action=first]');
    await first.page.waitForSelector ('form[data-form=start]');
    assert.equal (await first.page.textContent ('.passos [aria-current=step]'), 'Email');
    assert.equal (await first.page.$$eval ('.passos u', (l) => l.every ((u) => u.getAttribute ('aria-hidden') === 'true')), true);
    await first.page.fill ('#email', FIRST);
    await first.page.press ('#email', 'Enter');
    await first.page.waitForSelector ('#c0');
    const code = await server.waitForCode (FIRST, await server.mailCount (FIRST) - 1);
    for (let i = 0; i < 6; ++i)
        await first.page.fill (`#c${i}`, code[i]);
    await first.page.press ('#c5', 'Enter');
    await first.page.waitForSelector ('form[data-form=password]');
    assert.equal (await first.page.textContent ('.passos [aria-current=step]'), 'New password');
    assert.equal (await first.page.getAttribute ('#nova', 'aria-describedby'), 'sub');
    assert.equal (await first.page.textContent ('#sub'), 'Use at least 12 characters.');
    await first.close();
});
