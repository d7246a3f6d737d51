// The page against an account server whose answers each test writes: every
// error text, the request headers, odd statuses, records holding markup, the
// plugins screen's groups, statuses and installs, and sign-out on 401.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startScriptedServer } from './lib/scripted-server.mjs';
import { pageSite } from './lib/page-site.mjs';

const pages = pageSite();

const SHOWCASE = { status: 200, json: { plugins: [ { id: 'bolvar-hall', name: 'Bolvar Hall', description: 'Room' } ] } };

function plugin (id, line, version, state, extra = {})
{
    return { id, name: id.toUpperCase(), description: 'about ' + id, version, line, line_name: 'Line ' + line, state, ...extra };
}

function account (extra = {})
{
    return { email: 'ana@kestrune.test', subscription: { state: 'none' }, password_changed_at: null, purchases: [], ...extra };
}

function signedInRoutes (plugins, extra = {})
{
    return {
        'GET /v1/showcase': SHOWCASE,
        'GET /v1/plugins': { status: 200, json: { plugins } },
        'GET /v1/account': { status: 200, json: account() },
        'POST /v1/auth/logout': { status: 204 },
        ...extra
    };
}

async function withPage (server, options, body)
{
    const opened = await pages.open ({ ...options, query: { api: server.url, ...(options.query ?? {}) } });

    try
    {
        await body (opened);
        assert.deepEqual (opened.problems, []);
    }
    finally
    {
        await opened.close();
        await server.close();
    }
}

const texts = (page, selector) => page.$$eval (selector, (list) => list.map ((e) => e.textContent));

// Clicks a button and reads the redrawn one back in the same script turn: the
// browser substitute's install answers 250 ms later, which a busy machine can
// take longer than that to ask about.
const clickAndRead = (page, selector) =>
    page.$eval (selector, (button, s) =>
    {
        button.click();
        const now = document.querySelector (s);
        return { label: now.textContent, disabled: now.disabled };
    }, selector);

const FAILURES =
[
    // code sent by the server (or how the request fails), status, pt, en
    [ 'wrong_email_or_password', 401, 'E-mail ou senha incorretos.', 'Incorrect email or password.' ],
    [ 'too_many_attempts', 429, 'Muitas tentativas. Tente de novo em 15 minutos.', 'Too many attempts. Try again in 15 minutes.' ],
    [ 'invalid_email', 400, 'Digite um e-mail válido.', 'Enter a valid email address.' ],
    [ 'invalid_code', 400, 'Código incorreto ou vencido. Confira o código ou peça outro.', 'Incorrect or expired code. Check the code or request a new one.' ],
    [ 'weak_password', 400, 'A senha precisa ter pelo menos 12 caracteres.', 'Your password must be at least 12 characters long.' ],
    [ 'leaked_password', 400, 'Esta senha já apareceu em vazamentos de dados. Escolha outra.', 'This password has appeared in a data breach. Choose a different one.' ],
    [ 'invalid_token', 400, 'O tempo para criar a senha acabou. Peça outro código.', 'The time to create your password has run out. Request a new code.' ],
    [ 'wrong_password', 400, 'Senha incorreta.', 'Incorrect password.' ],
    [ 'no_such_code', 500, 'Não deu certo. Tente de novo.', 'Something went wrong. Try again.' ],
    [ '<img src=x onerror="window.__ran=1">', 400, 'Não deu certo. Tente de novo.', 'Something went wrong. Try again.' ],
    [ 'constructor', 400, 'Não deu certo. Tente de novo.', 'Something went wrong. Try again.' ],
    [ { text: 'Internal error' }, 500, 'Não deu certo. Tente de novo.', 'Something went wrong. Try again.' ],
    [ { json: { message: 'no code' } }, 503, 'Não deu certo. Tente de novo.', 'Something went wrong. Try again.' ],
    [ { drop: true }, 0, 'Sem conexão com o servidor. Confira a internet e tente de novo.', 'Cannot reach the server. Check your internet connection and try again.' ]
];

for (const [lang, column] of [ [ 'pt', 2 ], [ 'en', 3 ] ])
{
    test (`every sign-in failure shows its own text (${lang})`, async () =>
    {
        let next = null;
        const server = await startScriptedServer ({
            'GET /v1/showcase': SHOWCASE,
            'POST /v1/auth/login': () => next
        });

        await withPage (server, { query: { lang } }, async ({ page }) =>
        {
            for (const row of FAILURES)
            {
                const [code, status] = row;
                next = typeof code === 'string' ? { status, json: { error: code } } : { status, ...code };

                await page.evaluate (() => { document.querySelector ('.erro').textContent = ''; });
                await page.fill ('#email', 'ana@kestrune.test');
                await page.fill ('#senha', 'a password');
                await page.click ('form button[type=submit]');
                await page.waitForFunction (() => document.querySelector ('.erro').textContent !== '');

                assert.equal (await page.textContent ('.erro'), row[column], `text for ${JSON.stringify (code)}`);
                assert.equal (await page.inputValue ('#email'), 'ana@kestrune.test');
                assert.equal (await page.inputValue ('#senha'), '');
                assert.equal (await page.evaluate (() => document.activeElement.id), 'senha');
            }

            assert.equal (await page.evaluate (() => window.__ran), undefined);
            assert.equal (await page.$$eval ('img[src=x]', (l) => l.length), 0);
        });
    });
}

test ('while a sign-in is under way its button is disabled and a second submission is ignored', async () =>
{
    let release;
    const held = new Promise ((resolve) => { release = resolve; });
    const server = await startScriptedServer ({
        'GET /v1/showcase': SHOWCASE,
        'POST /v1/auth/login': async () => { await held; return { status: 401, json: { error: 'wrong_email_or_password' } }; }
    });

    await withPage (server, { query: { lang: 'en' } }, async ({ page }) =>
    {
        await page.fill ('#email', 'ana@kestrune.test');
        await page.fill ('#senha', 'first');
        await page.click ('form button[type=submit]');
        await page.waitForFunction (() => document.querySelector ('form button[type=submit]').disabled);

        await page.evaluate (() => document.querySelector ('form').requestSubmit());
        await page.waitForTimeout (100);
        release();
        await page.waitForFunction (() => document.querySelector ('.erro').textContent !== '');

        assert.equal (server.requests.filter ((r) => r.path === '/v1/auth/login').length, 1);
        assert.equal (await page.isDisabled ('form button[type=submit]'), false);
    });
});

test ('requests carry the common headers, the token only while signed in, and the chosen language', async () =>
{
    const server = await startScriptedServer ({
        ...signedInRoutes ([ plugin ('kestrune-tilt', 'kestrune', '1.0.0', 'owned') ]),
        'GET /v1/showcase': SHOWCASE,
        'POST /v1/auth/login': { status: 200, json: { token: 'tok-1' } }
    });

    await withPage (server, { query: { lang: 'pt' } }, async ({ page }) =>
    {
        const showcase = server.requests.find ((r) => r.path === '/v1/showcase');
        assert.equal (showcase.headers['content-type'], 'application/json');
        assert.equal (showcase.headers['accept-language'], 'pt');
        assert.equal (showcase.headers.authorization, undefined);
        assert.equal (showcase.body, '');

        await page.fill ('#email', 'ana@kestrune.test');
        await page.fill ('#senha', 'a password');
        await page.click ('form button[type=submit]');
        await page.waitForSelector ('aside.lado');

        const login = server.requests.find ((r) => r.path === '/v1/auth/login');
        assert.deepEqual (JSON.parse (login.body), { email: 'ana@kestrune.test', password: 'a password' });
        assert.equal (login.headers.authorization, undefined);

        const load = server.requests.filter ((r) => r.path === '/v1/plugins' || r.path === '/v1/account');
        assert.equal (load.length, 2);
        for (const r of load)
        {
            assert.equal (r.headers.authorization, 'Bearer tok-1');
            assert.equal (r.headers['content-type'], 'application/json');
            assert.equal (r.body, '');
        }

        const before = server.requests.length;
        await page.click ('[data-action=tab][data-id=ajustes]');
        await page.click ('[data-action=lang][data-id=en]');
        await page.waitForFunction ((n) => document.documentElement.lang === 'en', before);
        await page.waitForFunction (() => window.__nativeCalls.filter ((c) => c.name === 'copies').length >= 3);

        const later = server.requests.slice (before).filter ((r) => r.method !== 'OPTIONS');
        assert.ok (later.some ((r) => r.path === '/v1/showcase' && r.headers['accept-language'] === 'en'));
        assert.ok (later.some ((r) => r.path === '/v1/plugins' && r.headers['accept-language'] === 'en'));
    });
});

test ('a 204 start, a short code, a failed verify and an expired reset token', async () =>
{
    let verifyAnswer = { status: 400, json: { error: 'invalid_code' } };
    const server = await startScriptedServer ({
        'GET /v1/showcase': SHOWCASE,
        'POST /v1/auth/start': { status: 204 },
        'POST /v1/auth/verify': () => verifyAnswer,
        'POST /v1/auth/password': { status: 400, json: { error: 'invalid_token' } }
    });

    await withPage (server, { query: { lang: 'en' } }, async ({ page, nativeCalls }) =>
    {
        await page.click ('[data-action=first]');
        await page.fill ('#email', '  bia@kestrune.test  ');
        await page.click ('form button[type=submit]');
        await page.waitForSelector ('#c0');

        const start = server.requests.find ((r) => r.path === '/v1/auth/start');
        assert.deepEqual (JSON.parse (start.body), { email: 'bia@kestrune.test' });
        assert.equal (await page.textContent ('.sub'), 'We sent a 6-digit code to bia@kestrune.test.');

        // Two boxes left empty: four digits go to the server, which decides.
        for (const [box, digit] of [ [ 0, '1' ], [ 1, '2' ], [ 3, '4' ], [ 5, '6' ] ])
            await page.fill (`#c${box}`, digit);

        await page.press ('#c5', 'Enter');
        await page.waitForFunction (() => document.querySelector ('.erro').textContent !== '');

        const verify = server.requests.find ((r) => r.path === '/v1/auth/verify');
        assert.deepEqual (JSON.parse (verify.body), { email: 'bia@kestrune.test', code: '1246' });
        assert.deepEqual (await page.$$eval ('[data-code]', (l) => l.map ((b) => b.value)), [ '', '', '', '', '', '' ]);
        assert.equal (await page.evaluate (() => document.activeElement.id), 'c0');

        verifyAnswer = { status: 200, json: { reset_token: 'reset-1' } };
        await page.fill ('#c0', '9');
        await page.press ('#c0', 'Enter');
        await page.waitForSelector ('#nova');

        await page.fill ('#nova', 'a long enough password');
        await page.fill ('#nova2', 'a long enough password');
        await page.click ('form button[type=submit]');
        await page.waitForSelector ('form[data-form=start]');

        const password = server.requests.find ((r) => r.path === '/v1/auth/password');
        assert.deepEqual (JSON.parse (password.body), { reset_token: 'reset-1', password: 'a long enough password' });
        assert.equal (await page.textContent ('.erro'), 'The time to create your password has run out. Request a new code.');
        assert.equal (await page.inputValue ('#email'), 'bia@kestrune.test');
        assert.equal (await page.textContent ('h1'), 'First-time user?');
        assert.deepEqual (await nativeCalls ('setToken'), []);
    });
});

test ('server texts holding markup are shown as text and never run', async () =>
{
    const evil = (tag) => `<img src=x onerror="window.__ran='${tag}'"><b>${tag}</b>`;
    const server = await startScriptedServer ({
        'GET /v1/showcase': { status: 200, json: { plugins: [ { id: 'bolvar-hall', name: evil ('showcase name'), description: evil ('showcase text') } ] } },
        'GET /v1/plugins': { status: 200, json: { plugins: [
            { id: 'kestrune-tilt', name: evil ('name'), description: evil ('description'), version: evil ('version'),
              line: 'kestrune', line_name: evil ('line'), state: 'owned' },
            { id: 'x"><img src=x onerror="window.__ran=\'id\'">', name: 'Odd', description: '', version: '1',
              line: 'kestrune', line_name: 'ignored', state: 'owned' } ] } },
        'GET /v1/account': { status: 200, json: account ({ email: evil ('email'),
                                                          purchases: [ { id: 'kestrune-tilt', name: evil ('purchase'), bought_at: 1790000000000 } ] }) }
    });

    await withPage (server, { query: { lang: 'en', showcase: 'bolvar-hall' }, storage: { 'dev.token': 'tok', 'dev.installed': { 'kestrune-tilt': evil ('installed') } } },
                    async ({ page }) =>
    {
        await page.waitForSelector ('.lin');
        const screenText = await page.textContent ('main');
        for (const tag of [ 'name', 'description', 'version', 'line' ])
            assert.ok (screenText.includes (evil (tag)), `${tag} shown as text`);

        assert.ok ((await page.textContent ('.pe')).includes (evil ('email')));

        await page.click ('[data-action=tab][data-id=conta]');
        await page.waitForSelector ('.duas');
        const accountText = await page.textContent ('main');
        assert.ok (accountText.includes (evil ('email')));
        assert.ok (accountText.includes (evil ('purchase')));

        await page.click ('[data-action=signout]');
        await page.waitForSelector ('.vitrine .nome');
        assert.equal (await page.textContent ('.vitrine .nome b'), evil ('showcase name'));
        assert.equal (await page.textContent ('.vitrine .nome span'), evil ('showcase text'));

        await page.waitForTimeout (100);
        assert.equal (await page.evaluate (() => window.__ran), undefined);
        assert.equal (await page.$$eval ('img[src=x], #app b b', (l) => l.length), 0);
    });
});

test ('plugins are grouped by line, with status and button by installed version, and the badge matches the header', async () =>
{
    const plugins =
    [
        plugin ('kestrune-summit', 'kestrune', '2.0.0', 'owned'),
        plugin ('bolvar-chant', 'bolvar', '1.1.9', 'subscription'),
        plugin ('kestrune-tilt', 'kestrune', '1.1.9', 'courtesy'),
        plugin ('kestrune-lane', 'kestrune', '3.0.0', 'subscription'),
        plugin ('bolvar-hall', 'bolvar', '1.0.0', 'courtesy'),
        plugin ('quillon-stack', 'quillon', '1.0.0', 'mystery')
    ];
    const installed = { 'kestrune-tilt': '1.2.0', 'kestrune-lane': '3.0.0', 'bolvar-chant': '1.0.0', 'bolvar-hall': '' };
    const server = await startScriptedServer (signedInRoutes (plugins));

    await withPage (server, { query: { lang: 'pt' }, storage: { 'dev.token': 'tok', 'dev.installed': installed } }, async ({ page }) =>
    {
        await page.waitForSelector ('.lin');

        assert.deepEqual (await texts (page, '.grupo h3'), [ 'Line kestrune', 'Line bolvar', 'Line quillon' ]);
        assert.deepEqual (await texts (page, '.grupo span'), [ '3 plugins', '2 plugins', '1 plugin' ]);

        const rows = await page.$$eval ('.lin', (list) => list.map ((row) => ({
            name: row.querySelector ('.nm b').textContent,
            status: row.querySelector ('.st').className,
            text: row.querySelector ('.st').textContent,
            button: row.querySelector ('.ac button:last-child').textContent,
            kind: row.querySelector ('.ac button:last-child').className,
            action: row.querySelector ('.ac button:last-child').dataset.action,
            id: row.querySelector ('.ac button:last-child').dataset.id,
            thumb: row.querySelector ('img').getAttribute ('src')
        })));

        assert.deepEqual (rows.map ((r) => [ r.name, r.status, r.text, r.button, r.kind, r.action ]),
        [
            [ 'KESTRUNE-SUMMIT', 'st', 'Comprado, não instalado', 'Instalar', 'bt p', 'install' ],
            [ 'KESTRUNE-TILT', 'st av', 'Atualização disponível: 1.1.9 · para todos', 'Atualizar', 'bt p', 'install' ],
            [ 'KESTRUNE-LANE', 'st ok', 'Instalado, 3.0.0 · para todos', 'Abrir manual', 'bt s', 'manual' ],
            [ 'BOLVAR-CHANT', 'st av', 'Atualização disponível: 1.1.9 · para todos', 'Atualizar', 'bt p', 'install' ],
            [ 'BOLVAR-HALL', 'st', 'Licença de cortesia, não instalado', 'Instalar', 'bt p', 'install' ],
            [ 'QUILLON-STACK', 'st', '', 'Instalar', 'bt p', 'install' ]
        ]);
        assert.equal (rows[0].thumb, 'img/thumb-kestrune-summit.jpg');
        assert.equal (rows[0].id, 'kestrune-summit');

        assert.equal (await page.textContent ('.topo p'), '2 atualizações disponíveis. 3 plugins não instalados.');
        assert.equal (await page.textContent ('.nav em'), '2');
        assert.deepEqual (await texts (page, '.topo .acoes .bt'), [ 'Atualizar tudo', 'Instalar tudo' ]);
        assert.deepEqual (await page.$$eval ('.topo .acoes .bt', (l) => l.map ((b) => b.className)), [ 'bt p', 'bt s' ]);
        assert.equal (await page.textContent ('.pe'), 'ana@kestrune.testKestrune Access 1.0');
    });
});

test ('Update all installs every plugin that has an update in one call, in list order', async () =>
{
    const plugins =
    [
        plugin ('kestrune-summit', 'kestrune', '2.0.0', 'owned'),
        plugin ('bolvar-chant', 'bolvar', '1.5.0', 'owned'),
        plugin ('kestrune-tilt', 'kestrune', '1.1.9', 'owned'),
        plugin ('quillon-stack', 'quillon', '4.0.0', 'owned'),
        plugin ('kestrune-lane', 'kestrune', '3.0.0', 'owned')
    ];
    const installed = { 'kestrune-summit': '1.0.0', 'bolvar-chant': '1.5.0', 'kestrune-tilt': '1.2.0', 'quillon-stack': '3.9.9' };
    const server = await startScriptedServer (signedInRoutes (plugins));

    await withPage (server, { query: { lang: 'en' }, storage: { 'dev.token': 'tok', 'dev.installed': installed } },
                    async ({ page, nativeCalls, stored }) =>
    {
        await page.waitForSelector ('.lin');
        assert.equal (await page.textContent ('.topo p'), '3 updates available. 1 plugin not installed.');
        assert.equal (await page.textContent ('.nav em'), '3');

        assert.deepEqual (await clickAndRead (page, '[data-action=update-all]'), { label: 'Updating', disabled: true });

        await page.waitForSelector ('[data-action=update-all]', { state: 'detached' });
        assert.deepEqual ((await nativeCalls ('install')).map ((c) => c.args),
                          [ [ [ { plugin: 'kestrune-summit', version: '2.0.0' },
                                { plugin: 'kestrune-tilt', version: '1.1.9' },
                                { plugin: 'quillon-stack', version: '4.0.0' } ], 'system' ] ]);
        assert.equal (await page.textContent ('.topo p'), '1 plugin not installed.');
        assert.equal (await page.$$eval ('.nav em', (l) => l.length), 0);
        assert.equal ((await stored ('dev.installed'))['quillon-stack'], '4.0.0');

        // One row: its own label while it runs, then the installed state.
        assert.deepEqual (await clickAndRead (page, '[data-action=install][data-id=kestrune-lane]'), { label: 'Installing', disabled: true });
        await page.waitForSelector ('[data-action=manual][data-id=kestrune-lane]');
        assert.deepEqual ((await nativeCalls ('install')).at (-1).args, [ [ { plugin: 'kestrune-lane', version: '3.0.0' } ], 'system' ]);
        assert.equal (await page.$$eval ('.aviso', (l) => l.length), 0);
        assert.equal (await page.textContent ('.topo p'), 'Everything is up to date.');
        assert.equal (await page.$$eval ('.topo .bt', (l) => l.length), 0);
    });
});

const INSTALL_ERRORS =
[
    [ 'network', 'Cannot reach the server. Check your internet connection and try again.' ],
    [ 'not_available', 'The plugin could not be downloaded. Try again in a few minutes.' ],
    [ 'corrupt_download', 'The download did not complete correctly. Try again.' ],
    [ 'plugin_in_use', 'Installation failed because the plugin is in use. Quit your audio applications and try again.' ],
    [ 'permission_refused', 'Installation needs your permission. Try again and approve when your computer asks.' ],
    [ 'install_failed', 'Installation failed. Try again.' ],
    [ 'disk_on_fire', 'Something went wrong. Try again.' ]
];

for (const [code, text] of INSTALL_ERRORS)
{
    test (`an install failing with ${code} shows its text and refreshes the installed versions`, async () =>
    {
        const server = await startScriptedServer (signedInRoutes ([ plugin ('kestrune-tilt', 'kestrune', '1.1.9', 'owned') ]));

        await withPage (server, { query: { lang: 'en', installError: code }, storage: { 'dev.token': 'tok' } },
                        async ({ page, nativeCalls }) =>
        {
            await page.click ('[data-action=install]');
            await page.waitForSelector ('.aviso');
            assert.equal (await page.textContent ('.aviso'), text);
            assert.equal (await page.textContent ('#alerta'), text);
            assert.equal (await page.textContent ('[data-action=install]'), 'Install');

            const names = (await nativeCalls()).map ((c) => c.name);
            assert.deepEqual (names.slice (names.indexOf ('install')), [ 'install', 'copies' ]);

            // The notice stays until an action clears it.
            await page.click ('[data-action=tab][data-id=plugins]');
            await page.waitForFunction (() => ! document.querySelector ('.aviso'));
        });
    });
}

test ('an install refused with unauthorized signs out without telling the server or showing a text', async () =>
{
    const server = await startScriptedServer (signedInRoutes ([ plugin ('kestrune-tilt', 'kestrune', '1.1.9', 'owned') ]));

    await withPage (server, { query: { lang: 'en', installError: 'unauthorized' }, storage: { 'dev.token': 'tok' } },
                    async ({ page, stored }) =>
    {
        await page.click ('[data-action=install]');
        await page.waitForSelector ('form[data-form=login]');
        assert.equal (await page.textContent ('.erro'), '');
        assert.equal (await stored ('dev.token'), null);
        assert.equal (server.requests.filter ((r) => r.path === '/v1/auth/logout').length, 0);
    });
});

test ('Open manual passes the line and shows the manual text on any failure', async () =>
{
    const plugins = [ plugin ('bolvar-echo', 'bolvar', '1.0.0', 'owned') ];

    for (const [answer, notice] of [ [ undefined, null ],
                                     [ { ok: false, error: 'network' }, 'The manual could not be opened. Check your internet connection and try again.' ] ])
    {
        const server = await startScriptedServer (signedInRoutes (plugins));
        const answers = answer === undefined ? {} : { openManual: answer };

        await withPage (server, { query: { lang: 'en' }, answers, storage: { 'dev.token': 'tok', 'dev.installed': { 'bolvar-echo': '1.0.0' } } },
                        async ({ page, nativeCalls, stored }) =>
        {
            await page.click ('[data-action=manual]');
            await page.waitForFunction (() => window.__nativeCalls.some ((c) => c.name === 'openManual'));
            await page.waitForTimeout (50);
            assert.deepEqual ((await nativeCalls ('openManual')).map ((c) => c.args), [ [ 'bolvar' ] ]);

            if (notice === null)
            {
                assert.equal (await stored ('dev.opened'), 'manual:bolvar');
                assert.equal (await page.$$eval ('.aviso', (l) => l.length), 0);
            }
            else
            {
                await page.waitForSelector ('.aviso');
                assert.equal (await page.textContent ('.aviso'), notice);
            }
        });
    }
});

test ('a 401 while signed in ends the session once, locally, with no text', async () =>
{
    let refuse = false;
    const refused = { status: 401, json: { error: 'unauthorized' } };
    const routes = signedInRoutes ([ plugin ('kestrune-tilt', 'kestrune', '1.1.9', 'owned') ]);
    const server = await startScriptedServer ({
        ...routes,
        'GET /v1/plugins': () => refuse ? refused : routes['GET /v1/plugins'],
        'GET /v1/account': () => refuse ? refused : routes['GET /v1/account']
    });

    await withPage (server, { query: { lang: 'en' }, storage: { 'dev.token': 'tok' } }, async ({ page, nativeCalls, stored }) =>
    {
        await page.waitForSelector ('.lin');
        refuse = true;
        await page.click ('[data-action=tab][data-id=conta]');
        await page.waitForSelector ('form[data-form=login]');

        assert.equal (await page.textContent ('.erro'), '');
        assert.equal (await stored ('dev.token'), null);
        assert.deepEqual ((await nativeCalls ('setToken')).map ((c) => c.args), [ [ null ] ]);
        assert.equal (server.requests.filter ((r) => r.path === '/v1/auth/logout').length, 0);

        // Signed out, a 401 to the sign-in request is an ordinary failure.
        server.routes['POST /v1/auth/login'] = { status: 401, json: { error: 'wrong_email_or_password' } };
        await page.fill ('#email', 'ana@kestrune.test');
        await page.fill ('#senha', 'wrong');
        await page.click ('form button[type=submit]');
        await page.waitForFunction (() => document.querySelector ('.erro').textContent !== '');
        assert.equal (await page.textContent ('.erro'), 'Incorrect email or password.');
    });
});

test ('a showcase answer with an empty list leaves the panel empty', async () =>
{
    const server = await startScriptedServer ({ 'GET /v1/showcase': { status: 200, json: { plugins: [] } } });

    await withPage (server, { query: { lang: 'en' } }, async ({ page }) =>
    {
        assert.equal (await page.$$eval ('.vitrine', (l) => l.length), 1);
        assert.equal (await page.$$eval ('.vitrine *', (l) => l.length), 0);
    });
});

test ('a data load failing right after sign-in opens the application with the load error; a failing tab reload is silent', async () =>
{
    let failing = true;
    const routes = signedInRoutes ([ plugin ('bolvar-echo', 'bolvar', '1.0.0', 'owned') ]);
    const broken = { status: 500, text: 'down for a moment' };
    const server = await startScriptedServer ({
        ...routes,
        'POST /v1/auth/login': { status: 200, json: { token: 'tok-2' } },
        'GET /v1/plugins': () => failing ? broken : routes['GET /v1/plugins'],
        'GET /v1/account': () => routes['GET /v1/account']
    });

    await withPage (server, { query: { lang: 'en' } }, async ({ page, stored }) =>
    {
        await page.fill ('#email', 'ana@kestrune.test');
        await page.fill ('#senha', 'a password');
        await page.click ('form button[type=submit]');
        await page.waitForSelector ('aside.lado');

        assert.equal (await page.$eval ('.aviso', (a) => a.firstChild.textContent), 'Something went wrong. Try again.');
        assert.equal (await page.textContent ('.aviso [data-action=retry]'), 'Try again');
        assert.equal (await page.$$eval ('.lin, main .topo p, main .topo .bt', (l) => l.length), 0);
        assert.equal (await stored ('dev.token'), 'tok-2');

        // Without an account record the account screen shows its header only.
        await page.click ('[data-action=tab][data-id=conta]');
        assert.equal (await page.textContent ('main .topo h2'), 'Account');
        assert.equal (await page.$$eval ('.duas', (l) => l.length), 0);

        failing = false;
        await page.click ('[data-action=tab][data-id=plugins]');
        await page.waitForSelector ('.lin');

        failing = true;
        await page.click ('[data-action=tab][data-id=plugins]');
        await page.waitForTimeout (300);
        assert.equal (await page.$$eval ('.lin', (l) => l.length), 1);
        assert.equal (await page.$$eval ('.aviso', (l) => l.length), 0);
        assert.equal (await page.$$eval ('aside.lado', (l) => l.length), 1);
    });
});
