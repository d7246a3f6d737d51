// The sign-in views against the real account server, with its code mails
// caught by a local SMTP sink: signing in, first access and forgotten
// password through the six-digit code, and the code boxes' rules.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStaticServer } from './lib/static-server.mjs';
import { startAccountServer } from './lib/account-server.mjs';
import { launchChromium, openPage } from './lib/chromium.mjs';
import { webRoot } from './lib/setting.mjs';
import { seedShop, ACCOUNTS, PASSWORD } from './lib/shop.mjs';

const FIRST = 'bia@kestrune.test';
const FORGETFUL = 'fabi@kestrune.test';
const BOXES = 'gil@kestrune.test';
const HASTY = 'eva@kestrune.test';
const NEW_PASSWORD = 'Lantern-Mosaic-Ferry-8806';

let site;
let server;
let browser;

before (async () =>
{
    site = await startStaticServer (webRoot());
    server = await startAccountServer ({
        smtp: true,
        seed: (folder) => seedShop (folder, { withPassword: [ FORGETFUL, BOXES, HASTY ], fresh: [ FIRST ] })
    });
    browser = await launchChromium();
});

after (async () =>
{
    await browser?.close();
    await server?.stop();
    await site?.close();
});

async function open (lang)
{
    const opened = await openPage (browser, site, { query: { api: server.url, lang } });
    const sent = [];
    opened.page.on ('request', (r) => { if (r.method() === 'POST') sent.push (new URL (r.url()).pathname); });
    return { ...opened, sent };
}

const focused = (page) => page.evaluate (() => document.activeElement?.id ?? '');
const boxes = (page) => page.$$eval ('[data-code]', (list) => list.map ((b) => b.value));
const errorText = (page) => page.textContent ('.erro');

async function submitAndWaitForError (page)
{
    await page.evaluate (() => { document.querySelector ('.erro').textContent = ''; });
    await page.click ('form button[type=submit]');
    await page.waitForFunction (() => document.querySelector ('.erro')?.textContent !== '');
}

async function paste (page, selector, text)
{
    await page.evaluate ((t) => navigator.clipboard.writeText (t), text);
    await page.focus (selector);
    await page.keyboard.press ('Control+V');
}

test ('signing in: a wrong password, an empty address, then success keeps the token', async () =>
{
    const { page, stored, nativeCalls, close } = await open ('pt');

    assert.equal (await page.textContent ('h1'), 'Entrar');
    assert.equal (await page.textContent ('.sub'), 'Use o e-mail da sua compra.');
    assert.deepEqual (await page.$$eval ('.campo label', (l) => l.map ((e) => e.textContent)), [ 'E-mail', 'Senha' ]);
    assert.deepEqual (await page.$$eval ('.links button', (l) => l.map ((e) => e.textContent)), [ 'Primeiro acesso', 'Esqueci a senha' ]);
    assert.equal (await focused (page), 'email');

    await page.fill ('#email', ACCOUNTS.active);
    await page.fill ('#senha', 'not the password');
    await submitAndWaitForError (page);
    assert.equal (await errorText (page), 'E-mail ou senha incorretos.');
    assert.equal (await page.inputValue ('#email'), ACCOUNTS.active);
    assert.equal (await page.inputValue ('#senha'), '');
    assert.equal (await focused (page), 'senha');

    await page.fill ('#email', '');
    await page.fill ('#senha', 'anything');
    await submitAndWaitForError (page);
    assert.equal (await errorText (page), 'E-mail ou senha incorretos.');
    assert.equal (await focused (page), 'email');

    await page.fill ('#email', ACCOUNTS.active);
    await page.fill ('#senha', PASSWORD);
    await page.click ('form button[type=submit]');
    await page.waitForSelector ('aside.lado');

    assert.equal (await page.textContent ('main h2'), 'Meus plugins');
    const token = await stored ('dev.token');
    assert.match (token, /.{16,}/);
    assert.deepEqual ((await nativeCalls ('setToken')).map ((c) => c.args), [ [ token ] ]);
    await close();
});

test ('repeated wrong passwords end in the too-many-attempts text', async () =>
{
    const { page, close } = await open ('en');
    const seen = [];

    await page.fill ('#email', HASTY);

    for (let i = 0; i < 8 && ! seen.includes ('Too many attempts. Try again in 15 minutes.'); ++i)
    {
        await page.fill ('#senha', 'wrong ' + i);
        await submitAndWaitForError (page);
        seen.push (await errorText (page));
    }

    assert.equal (seen[0], 'Incorrect email or password.');
    assert.equal (seen.at (-1), 'Too many attempts. Try again in 15 minutes.');
    await close();
});

test ('first access: e-mail, the mailed code typed box by box, a new password, signed in', async () =>
{
    const { page, stored, sent, close } = await open ('en');

    await page.click ('[data-action=first]');
    assert.equal (await page.textContent ('h1'), 'First-time user?');
    assert.equal (await page.textContent ('.sub'), 'Enter the email address used at checkout.');
    assert.equal (await page.textContent ('.passos b'), 'Email');
    assert.deepEqual (await page.$$eval ('.links > *', (l) => l.map ((e) => [ e.tagName, e.textContent ])),
                      [ [ 'BUTTON', 'Back to sign in' ], [ 'SPAN', '' ] ]);

    // An empty address passes the page and the server answers for it.
    await submitAndWaitForError (page);
    assert.equal (await errorText (page), 'Enter a valid email address.');

    await page.click ('[data-action=back]');
    assert.equal (await page.textContent ('h1'), 'Sign in');
    assert.equal (await errorText (page), '');
    await page.click ('[data-action=first]');

    await page.fill ('#email', FIRST);
    await page.click ('form button[type=submit]');
    await page.waitForSelector ('#c0');
    assert.equal (await page.textContent ('h1'), 'Enter the code');
    assert.equal (await page.textContent ('.sub'), `We sent a 6-digit code to ${FIRST}.`);
    assert.equal (await page.textContent ('.passos b'), 'Code');
    assert.equal (await focused (page), 'c0');

    const code = await server.waitForCode (FIRST);
    await page.keyboard.type (code);
    assert.deepEqual (await boxes (page), code.split (''));
    assert.equal (await focused (page), 'c5');
    await page.keyboard.press ('Enter');

    await page.waitForSelector ('#nova');
    assert.equal (await page.textContent ('h1'), 'Create your password');
    assert.equal (await page.textContent ('.sub'), 'Use at least 12 characters.');
    assert.equal (await page.textContent ('.passos b'), 'New password');
    assert.equal (await page.$$eval ('.links', (l) => l.length), 0);

    const before = sent.length;
    await page.fill ('#nova', NEW_PASSWORD);
    await page.fill ('#nova2', NEW_PASSWORD + '!');
    await submitAndWaitForError (page);
    assert.equal (await errorText (page), 'The passwords do not match.');
    assert.equal (sent.length, before);

    await page.fill ('#nova', 'short');
    await page.fill ('#nova2', 'short');
    await submitAndWaitForError (page);
    assert.equal (await errorText (page), 'Your password must be at least 12 characters long.');

    await page.fill ('#nova', NEW_PASSWORD);
    await page.fill ('#nova2', NEW_PASSWORD);
    await page.click ('form button[type=submit]');
    await page.waitForSelector ('aside.lado');
    assert.match (await stored ('dev.token'), /.{16,}/);

    // The server took the new password.
    await page.click ('[data-action=tab][data-id=conta]');
    await page.click ('[data-action=signout]');
    await page.waitForSelector ('form[data-form=login]');
    assert.equal (await page.inputValue ('#email'), FIRST);
    await page.fill ('#senha', NEW_PASSWORD);
    await page.click ('form button[type=submit]');
    await page.waitForSelector ('aside.lado');
    await close();
});

test ('forgotten password: a wrong code, the resend notice, a changed address, the pasted code', async () =>
{
    const { page, context, close } = await open ('pt');
    await context.grantPermissions ([ 'clipboard-read', 'clipboard-write' ], { origin: site.url });

    await page.click ('[data-action=forgot]');
    assert.equal (await page.textContent ('h1'), 'Esqueci a senha');
    assert.equal (await page.textContent ('.sub'), 'Digite o e-mail da sua conta.');
    assert.equal (await page.textContent ('.passos'), 'E-mailCódigoNova senha');
    assert.equal (await page.$$eval ('.passos u', (l) => l.length), 2);

    await page.fill ('#email', FORGETFUL);
    await page.click ('form button[type=submit]');
    await page.waitForSelector ('#c0');
    assert.equal (await page.textContent ('.sub'), `Enviamos um código de 6 números para ${FORGETFUL}.`);

    const code = await server.waitForCode (FORGETFUL);
    const wrong = code.split ('').map ((d) => String ((Number (d) + 1) % 10)).join ('');
    await paste (page, '#c0', wrong);
    assert.deepEqual (await boxes (page), wrong.split (''));
    await submitAndWaitForError (page);
    assert.equal (await errorText (page), 'Código incorreto ou vencido. Confira o código ou peça outro.');
    assert.deepEqual (await boxes (page), [ '', '', '', '', '', '' ]);
    assert.equal (await focused (page), 'c0');

    await page.evaluate (() => { document.querySelector ('.erro').textContent = ''; });
    await page.click ('[data-action=resend]');
    await page.waitForFunction (() => document.querySelector ('.erro').textContent !== '');
    assert.equal (await errorText (page), 'Se já passou 1 minuto, um código novo foi enviado.');

    await page.click ('[data-action=change-email]');
    assert.equal (await page.textContent ('h1'), 'Esqueci a senha');
    assert.equal (await page.inputValue ('#email'), FORGETFUL);
    assert.equal (await errorText (page), '');
    await page.click ('form button[type=submit]');
    await page.waitForSelector ('#c0');

    await paste (page, '#c3', `${code.slice (0, 3)} - ${code.slice (3)}`);
    assert.deepEqual (await boxes (page), code.split (''));
    assert.equal (await focused (page), 'c5');
    await page.keyboard.press ('Enter');

    await page.waitForSelector ('#nova');
    assert.equal (await page.textContent ('h1'), 'Crie a sua senha');
    await page.fill ('#nova', NEW_PASSWORD);
    await page.fill ('#nova2', NEW_PASSWORD);
    await page.click ('form button[type=submit]');
    await page.waitForSelector ('aside.lado');
    await close();
});

test ('code boxes: typing keeps one digit and moves on, backspace goes back, paste fills from the first box', async () =>
{
    const { page, context, close } = await open ('en');
    await context.grantPermissions ([ 'clipboard-read', 'clipboard-write' ], { origin: site.url });

    await page.click ('[data-action=forgot]');
    await page.fill ('#email', BOXES);
    await page.click ('form button[type=submit]');
    await page.waitForSelector ('#c0');

    assert.deepEqual (await page.$$eval ('[data-code]', (list) => list.map ((b) => [ b.id, b.getAttribute ('inputmode'), b.maxLength,
                                                                                   b.getAttribute ('autocomplete'), b.getAttribute ('aria-label'), b.name ])),
                      [ 0, 1, 2, 3, 4, 5 ].map ((i) => [ `c${i}`, 'numeric', 1, 'off', `Code digit ${i + 1}`, '' ]));
    assert.equal (await page.textContent ('label[for=c0]'), 'Code');

    const clear = () => page.$$eval ('[data-code]', (list) => list.forEach ((b) => { b.value = ''; }));

    // [action, box, input, expected boxes, expected focus]
    const cases =
    [
        [ 'type', 2, '7', [ '', '', '7', '', '', '' ], 'c3' ],
        [ 'type', 2, 'x', [ '', '', '', '', '', '' ], 'c2' ],
        [ 'type', 5, '4', [ '', '', '', '', '', '4' ], 'c5' ],
        [ 'backspace', 3, '', [ '', '', '', '', '', '' ], 'c2' ],
        [ 'backspace', 0, '', [ '', '', '', '', '', '' ], 'c0' ],
        [ 'paste', 4, '1 2-3 4 5 6', [ '1', '2', '3', '4', '5', '6' ], 'c5' ],
        [ 'paste', 0, '12345678', [ '1', '2', '3', '4', '5', '6' ], 'c5' ],
        [ 'paste', 2, '987', [ '9', '8', '7', '', '', '' ], 'c3' ],
        [ 'paste', 1, 'no digits', [ '', '', '', '', '', '' ], 'c1' ]
    ];

    for (const [action, box, input, expected, focus] of cases)
    {
        await clear();
        await page.focus (`#c${box}`);

        if (action === 'type')
            await page.keyboard.type (input);
        else if (action === 'backspace')
            await page.keyboard.press ('Backspace');
        else
            await paste (page, `#c${box}`, input);

        assert.deepEqual (await boxes (page), expected, `${action} ${JSON.stringify (input)} into box ${box + 1}`);
        assert.equal (await focused (page), focus, `${action} ${JSON.stringify (input)} into box ${box + 1}: focus`);
    }

    // Nothing is sent when the sixth digit is typed.
    await clear();
    await page.focus ('#c0');
    await page.keyboard.type ('000000');
    await page.waitForTimeout (200);
    assert.equal (await page.textContent ('.erro'), '');
    assert.equal (await page.$$eval ('#c0', (l) => l.length), 1);
    await close();
});
