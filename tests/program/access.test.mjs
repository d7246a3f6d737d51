// The real program as a screen reader and a keyboard-only person meet it: a
// session bus with the desktop's accessibility bus, the program's window
// walked from the AT-SPI desktop (pyatspi), window activation heard, and every
// task done with keys typed by xdotool, never a click. The account server is
// the real one, on the program's built-in address inside a network namespace
// of this test's own, and plugins go to a tmpfs over the machine-wide folders
// (see in-namespaces.sh, which starts this file); outside them the keyboard
// test is skipped.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Desktop, startProgram, waitUntil, sleep, atspi, atspiScript } from './desktop.mjs';
import { startAccountServer, admin } from '../web/lib/account-server.mjs';
import { seedShop, ACCOUNTS, PASSWORD } from '../web/lib/shop.mjs';

const run = promisify(execFile);
const isolated = process.env.KESTRUNE_NAMESPACES === '1';
const artifacts = process.env.KESTRUNE_PROGRAM_ARTIFACTS;

let desktop;
before(async () => { desktop = await Desktop.start({ accessibility: true }); });
after(async () => { await desktop?.stop(); });

const running = new Set();
afterEach(() => { for (const child of running) child.kill('SIGKILL'); running.clear(); });

const flatten = (node) => [node, ...node.children.flatMap(flatten)];
const has = (nodes, role, name) => nodes.some((n) => n.role === role && n.name === name);

async function openProgram(env, heading) {
  const child = startProgram(env);
  running.add(child);
  const page = await desktop.waitForPage(child, heading);
  return { child, ...page };
}

/** The program's frame and the page beneath it, once the page is on the bus. */
async function frameWith(env, pid, role, name, timeoutMs = 30000) {
  return waitUntil(async () => {
    const app = await atspi(env, 'tree', pid);
    const frame = app?.children.find((c) => c.role === 'frame' && c.name === 'Kestrune Access');
    return frame && has(flatten(frame), role, name) ? { app, frame } : null;
  }, timeoutMs, `${role} "${name}" on the accessibility bus`);
}

test('the window is a frame on the accessibility bus with the page beneath it, and the reader hears it activate', async () => {
  const env = await desktop.makeUser('reader', { LANGUAGE: 'en' });
  const { child, windowId } = await openProgram(env, /used at checkout|First-time user|Forgot password/);

  const { app, frame } = await frameWith(env, child.pid, 'push button', 'Sign in');
  assert.equal(app.role, 'application');
  assert.deepEqual(app.children.map((c) => [c.role, c.name]), [['frame', 'Kestrune Access']]);
  const page = flatten(frame);
  for (const [role, name] of [['document web', 'Kestrune Access'], ['heading', 'Sign in'], ['entry', 'Email'],
                              ['password text', 'Password'], ['push button', 'Sign in'],
                              ['push button', 'First-time user?'], ['push button', 'Forgot password']])
    assert.ok(has(page, role, name), `${role} "${name}" in ${JSON.stringify(page.map((n) => [n.role, n.name]))}`);
  assert.ok(frame.states.includes('active'), `the frame is active: ${frame.states}`);

  // From any object of the page, the parents lead up through the frame to the desktop.
  const chain = await atspi(env, 'up', child.pid, 'push button', 'Sign in');
  assert.deepEqual(chain.slice(-3), [{ role: 'frame', name: 'Kestrune Access' }, { role: 'application', name: 'kestrune-access' },
                                     { role: 'desktop frame', name: 'main' }]);
  // The web view's host is an application of its own name, not a second
  // "kestrune-access", and every frame on the way up has a name.
  const apps = await atspi(env, 'apps');
  assert.equal(apps.filter((name) => name === 'kestrune-access').length, 1, `applications on the bus: ${JSON.stringify(apps)}`);
  assert.deepEqual(chain.filter((n) => n.role === 'frame' && !n.name), [], `the chain up from the button: ${JSON.stringify(chain)}`);

  // The keyboard focus is in the page from the first frame: on the first field.
  assert.deepEqual(await atspi(env, 'focused', child.pid), { role: 'entry', name: 'Email' });

  // Tab goes round the five controls and back to the first, with no stop outside the page.
  const stops = [];
  for (let i = 0; i < 5; ++i) {
    await run('xdotool', ['key', 'Tab'], { env });
    await sleep(150);
    stops.push(await atspi(env, 'focused', child.pid));
  }
  assert.deepEqual(stops.map((s) => s && s.name), ['Password', 'Sign in', 'First-time user?', 'Forgot password', 'Email']);

  // Shift+Tab goes round the other way, from the first control to the last,
  // and the focus is on an object of the page after every key.
  const back = [];
  for (let i = 0; i < 5; ++i) {
    await run('xdotool', ['key', 'shift+Tab'], { env });
    await sleep(150);
    back.push(await atspi(env, 'focused', child.pid));
  }
  assert.deepEqual(back.map((s) => s && s.name), ['Forgot password', 'First-time user?', 'Sign in', 'Password', 'Email']);

  // Another window takes the focus, then the program's comes back: the reader hears both.
  const listener = spawn('/usr/bin/python3', [atspiScript, 'events', '20'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const heard = [];
  const lines = createInterface({ input: listener.stdout });
  const listening = new Promise((resolve) => lines.on('line', (line) => { const e = JSON.parse(line); heard.push(e); if (e.type === 'listening') resolve(); }));
  await listening;
  const other = spawn('xmessage', ['-name', 'other', '-geometry', '300x100+10+10', 'other'], { env: desktop.baseEnv(), stdio: 'ignore' });
  const otherWindow = await desktop.findWindow('other');
  // Each in its turn: the frame deactivates when the other window takes the
  // focus and activates when it comes back, never the other way round.
  const frameEvents = () => heard.filter((e) => e.name === 'Kestrune Access' && e.pid === child.pid).map((e) => e.type);
  await run('xdotool', ['windowactivate', '--sync', otherWindow], { env: desktop.baseEnv() });
  await waitUntil(() => frameEvents().length > 0, 15000, `an event of the program's frame in ${JSON.stringify(heard)}`);
  await sleep(1000);
  assert.equal(frameEvents().at(-1), 'window:deactivate', `the other window took the focus: ${JSON.stringify(heard)}`);
  const before = frameEvents().length;
  await run('xdotool', ['windowactivate', '--sync', windowId], { env: desktop.baseEnv() });
  await waitUntil(() => frameEvents().length > before, 15000, `window:activate of the program's frame in ${JSON.stringify(heard)}`);
  await sleep(500);
  assert.deepEqual(frameEvents().slice(before), ['window:activate'], `the program's window came back: ${JSON.stringify(heard)}`);
  await waitUntil(async () => JSON.stringify(await atspi(env, 'focused', child.pid)) === JSON.stringify({ role: 'entry', name: 'Email' }),
                  10000, 'the focus back on the first field');
  listener.kill();
  other.kill();
});

/** Presses Tab (or Shift+Tab) until the control named so has the focus. */
async function tabTo(env, pid, role, name, { backwards = false, most = 40 } = {}) {
  for (let i = 0; i < most; ++i) {
    const now = await atspi(env, 'focused', pid);
    if (now && now.role === role && now.name === name)
      return;
    await run('xdotool', ['key', backwards ? 'shift+Tab' : 'Tab'], { env });
    await sleep(120);
  }
  throw new Error(`Tab never reached ${role} "${name}"`);
}

const key = (env, ...keys) => run('xdotool', ['key', ...keys], { env });
const type = (env, text) => run('xdotool', ['type', '--delay', '30', text], { env });

test('the keyboard alone, from the first frame: sign in, install all, update, a manual, the language, the password, sign out', { skip: !isolated && 'needs the private namespaces' }, async () => {
  const server = await startAccountServer({ port: 8787, seed: (folder) => seedShop(folder) });

  try {
    // The desktop's opener knows no program for PDF files (xdg-open's exit 3).
    const home = await desktop.makeUser('keys');
    const bin = join(home.HOME, 'bin');
    await mkdir(bin, { recursive: true });
    await writeFile(join(bin, 'xdg-open'), '#!/bin/sh\nexit 3\n', { mode: 0o755 });
    const env = { ...home, PATH: `${bin}:${process.env.PATH}` };
    const { child } = await openProgram(env, /used at checkout|First-time user|Forgot password/);
    const pid = child.pid;
    const appears = (role, name, timeoutMs) => frameWith(env, pid, role, name, timeoutMs);

    // Typed as soon as the window is the active one: no click ever gives it the keyboard.
    await waitUntil(async () => (await appears('entry', 'Email')).frame.states.includes('active'), 30000, 'the window to be active');
    await type(env, ACCOUNTS.active);
    await key(env, 'Tab');
    await type(env, PASSWORD);
    await key(env, 'Return');
    await appears('heading', 'My plugins');
    await waitUntil(async () => JSON.stringify(await atspi(env, 'focused', pid)) === JSON.stringify({ role: 'heading', name: 'My plugins' }),
                    15000, 'the focus on the heading of the new screen');

    // Install all: one native call for the nine plugins, as root straight into the tmpfs.
    await appears('push button', 'Install all');
    await tabTo(env, pid, 'push button', 'Install all');
    await key(env, 'Return');
    await appears('push button', 'Open manual Kestrune Summit', 120000);
    await waitUntil(async () => JSON.stringify(await atspi(env, 'focused', pid)) !== 'null', 10000, 'the focus somewhere after the install');

    // A newer version on the server; a tab reload offers its update.
    await admin(server.dataFolder, ['publish', 'kestrune-tilt', 'linux', '2.1.1', '--signing-key', process.env.KESTRUNE_TEST_PUBLISHER_KEY]);
    await tabTo(env, pid, 'push button', 'My plugins', { backwards: true });
    await key(env, 'Return');
    await appears('push button', 'Update Kestrune Tilt');
    assert.match((await atspi(env, 'focused', pid)).name, /^My plugins\s*,\s*1 update available\.$/);
    await tabTo(env, pid, 'push button', 'Update Kestrune Tilt');
    await key(env, 'Return');
    await appears('push button', 'Open manual Kestrune Tilt', 120000);

    // The manual: no program opens PDF files here, so the page tells where the file is, in its alert.
    await tabTo(env, pid, 'push button', 'Open manual Kestrune Tilt');
    await key(env, 'Return');
    await waitUntil(async () => /manuals\/.*\.pdf$/.test((await atspi(env, 'find', pid, 'notification', ''))?.text ?? ''),
                    30000, 'the alert with the manual\'s file');

    // The language, in the settings.
    await tabTo(env, pid, 'push button', 'Settings', { backwards: true });
    await key(env, 'Return');
    await tabTo(env, pid, 'toggle button', 'Português');
    await key(env, 'Return');
    await appears('heading', 'Configurações');
    assert.deepEqual(await atspi(env, 'focused', pid), { role: 'toggle button', name: 'Português' });

    // The password, in the account.
    await tabTo(env, pid, 'push button', 'Conta', { backwards: true });
    await key(env, 'Return');
    await tabTo(env, pid, 'push button', 'Trocar a senha');
    await key(env, 'Return');
    await waitUntil(async () => JSON.stringify(await atspi(env, 'focused', pid)) === JSON.stringify({ role: 'password text', name: 'Senha atual' }),
                    15000, 'the focus on the form\'s first field');
    await type(env, PASSWORD);
    await key(env, 'Tab');
    await type(env, 'Another-Quiet-Harbour-4417');
    await key(env, 'Return');
    await appears('push button', 'Trocar a senha');

    // Signing out ends on the sign-in view with the address kept, at the password.
    await tabTo(env, pid, 'push button', 'Sair');
    await key(env, 'Return');
    await appears('heading', 'Entrar');
    await waitUntil(async () => JSON.stringify(await atspi(env, 'focused', pid)) === JSON.stringify({ role: 'password text', name: 'Senha' }),
                    15000, 'the focus on the password field');
  } catch (error) {
    if (artifacts) {
      await mkdir(artifacts, { recursive: true });
      await desktop.screenshot(join(artifacts, 'keyboard-failed.png'));
    }
    throw error;
  } finally {
    await server.stop();
  }
});

/** Orca with its debug log, in a process namespace of its own inside this
    file's namespaces: there it sees no other Orca of the same user (another
    test's), which it would end (--replace) or refuse to start beside. */
function startOrca(env, log) {
  const args = [`--debug-file=${log}`];
  const child = isolated ? spawn('unshare', ['--pid', '--fork', '--mount-proc', '--kill-child', 'orca', ...args], { env, stdio: 'ignore' })
                         : spawn('orca', ['--replace', ...args], { env, stdio: 'ignore' });
  const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal ?? code)));
  // unshare waits for Orca and ignores SIGTERM itself: the signal goes to Orca.
  const pid = async () => {
    if (!isolated) return child.pid;
    return waitUntil(async () => Number((await readFile(`/proc/${child.pid}/task/${child.pid}/children`, 'utf8').catch(() => '')).trim()),
                     10000, 'Orca in its namespace');
  };
  return { ended, kill: async (signal) => { try { process.kill(await pid(), signal); } catch {} } };
}

test('Orca speaks the window, the fields and the buttons as the keyboard moves', async () => {
  const env = await desktop.makeUser('orca', { LANGUAGE: 'en' });
  const log = join(env.HOME, 'orca.log');
  // Orca's debug log holds every line it would speak, with or without a
  // voice; it is complete once Orca has ended by itself (it is block-buffered).
  const orca = startOrca(env, log);
  let endedByItself = false;

  try {
    await waitUntil(async () => (await atspi(env, 'apps')).includes('orca'), 60000, 'Orca on the bus');
    const { child } = await openProgram(env, /used at checkout|First-time user|Forgot password/);
    await waitUntil(async () => JSON.stringify(await atspi(env, 'focused', child.pid)) === JSON.stringify({ role: 'entry', name: 'Email' }),
                    30000, 'the focus on the first field');
    for (const k of ['Tab', 'Tab']) {
      await sleep(2500);
      await key(env, k);
    }
    await sleep(3000);
  } finally {
    // Orca's main loop runs in C, and Python runs a signal's handler only
    // when an event next calls into Orca: an idle Orca keeps a SIGTERM
    // pending until then. A Shift after it, which the page ignores, is such
    // an event. An Orca that still does not end is stuck: killed, and failed below.
    await orca.kill('SIGTERM');
    await key(env, 'shift');
    endedByItself = await Promise.race([orca.ended.then(() => true), sleep(10000).then(() => false)]);
    if (!endedByItself) {
      await orca.kill('SIGKILL');
      await orca.ended;
    }
  }

  const spoken = Array.from((await readFile(log, 'utf8')).matchAll(/SPEECH OUTPUT: '([^']*)'/g), (m) => m[1]);
  assert.ok(endedByItself, `Orca ended on SIGTERM, so it still answered; it said ${JSON.stringify(spoken)}`);
  const at = (text) => spoken.indexOf(text);
  // The window is told, then the first field as the window comes up (when
  // Orca has caught up with it by then), then each control a Tab reaches.
  assert.ok(at('Kestrune Access frame.') >= 0, JSON.stringify(spoken));
  if (at('Email entry.') >= 0)
    assert.ok(at('Kestrune Access frame.') < at('Email entry.') && at('Email entry.') < at('Password password text.'), JSON.stringify(spoken));
  assert.ok(at('Kestrune Access frame.') < at('Password password text.') && at('Password password text.') < at('Sign in push button.'),
            JSON.stringify(spoken));
});

// The host's window may take the X focus only after the page has focused its
// first field (the program gives it again once the window has settled): the
// start must say nothing of leaving the form nor of anything greyed, whichever
// came first. A few starts, as the order varies from one to the next.
test('Orca says nothing of leaving a form or of a greyed object as the window starts, start after start', async () => {
  const env = await desktop.makeUser('orca-starts', { LANGUAGE: 'en' });
  const starts = 4;
  const spoken = await whileOrcaListens(env, async () => {
    for (let i = 0; i < starts; ++i) {
      const { child } = await openProgram(env, /used at checkout|First-time user|Forgot password/);
      await waitUntil(async () => JSON.stringify(await atspi(env, 'focused', child.pid)) === JSON.stringify({ role: 'entry', name: 'Email' }),
                      30000, 'the focus on the first field');
      // Past the program's last try at giving the host's window the focus.
      await sleep(2000);
      // The last one stays: Orca ends on a key typed into a window.
      if (i + 1 < starts) {
        child.kill('SIGTERM');
        await child.exited;
        running.delete(child);
      }
    }
  });
  assert.ok(spoken.filter((text) => text === 'Kestrune Access frame.').length >= 1, JSON.stringify(spoken));
  assert.deepEqual(spoken.filter((text) => /leaving form|grayed/i.test(text)), [], JSON.stringify(spoken));
});

/** Runs the body while Orca listens, and answers every line Orca spoke (its
    debug log holds them, with or without a voice; the log is complete once
    Orca has ended by itself, as it is block-buffered). */
async function whileOrcaListens(env, body) {
  const log = join(env.HOME, `orca-${Date.now()}.log`);
  const orca = startOrca(env, log);
  let endedByItself = false;

  try {
    await waitUntil(async () => (await atspi(env, 'apps')).includes('orca'), 60000, 'Orca on the bus');
    await body();
    await sleep(3000);
  } finally {
    // See the first Orca test: a Shift makes an idle Orca run its SIGTERM handler.
    await orca.kill('SIGTERM');
    await key(env, 'shift');
    endedByItself = await Promise.race([orca.ended.then(() => true), sleep(10000).then(() => false)]);
    if (!endedByItself) {
      await orca.kill('SIGKILL');
      await orca.ended;
    }
  }

  const text = await readFile(log, 'utf8').catch(() => '');
  if (artifacts) {
    await mkdir(artifacts, { recursive: true });
    await writeFile(join(artifacts, `orca-${env.LANGUAGE}.log`), text);
  }
  const spoken = Array.from(text.matchAll(/SPEECH OUTPUT: '([^']*)'/g), (m) => m[1]);
  assert.ok(endedByItself, `Orca ended on SIGTERM, so it still answered; it said ${JSON.stringify(spoken)}`);
  return spoken;
}

/** Asserts that each expected line (a string said exactly, or a pattern) was
    spoken, in this order, and a string once: besides, a field's error (one of
    errors) may be read again only as the description of the field, right
    after its name (field), when the field takes the focus again. */
function spokenInOrder(spoken, expected, { field, errors = [] } = {}) {
  const same = (line) => (text) => (typeof line === 'string' ? text.replace(/\.$/, '') === line.replace(/\.$/, '') : line.test(text));
  let from = 0;
  expected.forEach((line, n) => {
    const at = spoken.findIndex((text, i) => i >= from && same(line)(text));
    assert.ok(at >= 0, `${line} spoken after line ${from} in ${JSON.stringify(spoken)}`);
    if (typeof line === 'string') {
      // Once between the line before it and the line after it.
      const next = n + 1 < expected.length ? spoken.findIndex((text, i) => i > at && same(expected[n + 1])(text)) : spoken.length;
      const told = spoken.map((text, i) => i)
                         .filter((i) => i >= from && i < (next < 0 ? spoken.length : next) && same(line)(spoken[i])
                                        && !(errors.includes(line) && spoken[i - 1] === field));
      assert.equal(told.length, 1, `${line} spoken once in ${JSON.stringify(spoken)}`);
    }
    from = at + 1;
  });
}

// What a blind person hears of every outcome, in each language: the reader
// speaks what the page tells its regions, and a new screen's name.
const OUTCOMES = [
  { lang: 'en', wrongPassword: 'Incorrect email or password.', plugins: 'My plugins', downloading: /^Downloading \d of 9\.?$/,
    installing: 'Installing 9 plugins', upToDate: 'Everything is up to date.', signIn: 'Sign in',
    network: 'Cannot reach the server. Check your internet connection and try again.',
    installAll: 'Install all', signOut: 'Sign out', account: 'Account', openManual: 'Open manual', install: 'Install',
    rowAbout: 'Kestrune line, version 1.4.2.', owned: 'Purchased, not installed', email: 'Email', password: 'Password' },
  { lang: 'pt_BR', wrongPassword: 'E-mail ou senha incorretos.', plugins: 'Meus plugins', downloading: /^Baixando \d de 9\.?$/,
    installing: 'Instalando 9 plugins', upToDate: 'Tudo atualizado.', signIn: 'Entrar',
    network: 'Sem conexão com o servidor. Confira a internet e tente de novo.',
    installAll: 'Instalar tudo', signOut: 'Sair', account: 'Conta', openManual: 'Abrir manual', install: 'Instalar',
    rowAbout: 'Linha Kestrune, versão 1.4.2.', owned: 'Comprado, não instalado', email: 'E-mail', password: 'Senha' },
];

for (const words of OUTCOMES) {
  test(`Orca speaks every outcome once (${words.lang}): a wrong password, the new screens, an install's steps and end, a network error`,
       { skip: !isolated && 'needs the private namespaces' }, async () => {
    // Every plugin missing again, whatever an earlier test installed or kept
    // (the folder is this file's own tmpfs).
    for (const entry of await readdir('/usr/local/lib'))
      await rm(join('/usr/local/lib', entry), { recursive: true, force: true });
    const server = await startAccountServer({ port: 8787, seed: (folder) => seedShop(folder) });
    let serverUp = true;
    const env = await desktop.makeUser(`speech-${words.lang}`, { LANGUAGE: words.lang });

    try {
      const spoken = await whileOrcaListens(env, async () => {
        const { child } = await openProgram(env, /used at checkout|First-time user|Forgot password|Primeiro acesso|Esqueci/);
        const pid = child.pid;
        const appears = (role, name, timeoutMs) => frameWith(env, pid, role, name, timeoutMs);
        await waitUntil(async () => (await appears('entry', words.email)).frame.states.includes('active'), 30000, 'the window to be active');
        await sleep(1500);

        await type(env, ACCOUNTS.active);
        await key(env, 'Tab');
        await type(env, 'not-the-password');
        await key(env, 'Return');
        await waitUntil(async () => (await atspi(env, 'find', pid, 'notification', ''))?.text === words.wrongPassword, 15000, 'the error');
        await sleep(1500);

        await tabTo(env, pid, 'password text', words.password);
        await key(env, 'ctrl+a');
        await type(env, PASSWORD);
        await key(env, 'Return');
        await appears('push button', words.installAll);
        await sleep(1500);

        // Product lines are headings, their rows list items; a row's button
        // reads the whole row.
        const { frame } = await appears('heading', 'Kestrune');
        const page = flatten(frame);
        assert.ok(['Kestrune', 'Bolvar', 'Quillon'].every((line) => has(page, 'heading', line)), JSON.stringify(page.map((n) => [n.role, n.name])));
        assert.equal(page.filter((n) => n.role === 'list').length, 3, JSON.stringify(page.map((n) => [n.role, n.name])));
        assert.equal(page.filter((n) => n.role === 'list item').length, 9, JSON.stringify(page.map((n) => [n.role, n.name])));
        await tabTo(env, pid, 'push button', `${words.install} Kestrune Summit`);
        await sleep(1500);
        await tabTo(env, pid, 'push button', words.installAll, { backwards: true });
        await key(env, 'Return');
        await appears('push button', `${words.openManual} Kestrune Summit`, 180000);
        await sleep(1500);

        await tabTo(env, pid, 'push button', words.account, { backwards: true });
        await key(env, 'Return');
        await tabTo(env, pid, 'push button', words.signOut);
        await key(env, 'Return');
        await appears('heading', words.signIn);
        await sleep(1500);

        await server.stop();
        serverUp = false;
        await waitUntil(async () => JSON.stringify(await atspi(env, 'focused', pid)) !== 'null', 10000, 'the focus in the page');
        await type(env, PASSWORD);
        await key(env, 'Return');
        await waitUntil(async () => (await atspi(env, 'find', pid, 'notification', ''))?.text === words.network, 30000, 'the network error');
        await sleep(1500);
      });

      spokenInOrder(spoken, [words.wrongPassword, words.plugins, words.downloading, words.installing, words.upToDate,
                             words.signIn, words.network],
                     { field: `${words.password} password text.`, errors: [words.wrongPassword, words.network] });
      const row = spoken.findIndex((text) => text.startsWith(`${words.install} Kestrune Summit push button`));
      assert.ok(row >= 0, JSON.stringify(spoken));
      const heard = spoken.slice(row, row + 3).join(' ');
      for (const part of [words.rowAbout, words.owned])
        assert.ok(heard.includes(part), `${part} in ${JSON.stringify(heard)}`);
    } catch (error) {
      if (artifacts) {
        await mkdir(artifacts, { recursive: true });
        await desktop.screenshot(join(artifacts, `speech-${words.lang}-failed.png`));
      }
      throw error;
    } finally {
      if (serverUp) await server.stop();
    }
  });
}

// Orca's own ways through a page: H from heading to heading, L to the next
// list, and the arrows reading on from there, piece by piece; on the plugins
// screen after redraws, and on the account screen after it, in each language
// (Orca's own words too: "heading level 3", "heading nível 3").
const NAVIGATION = [
  { lang: 'en', email: 'Email', installAll: 'Install all', plugins: 'My plugins', account: 'Account', install: 'Install',
    level: 'heading level 3', list: 'List with 4 items',
    rows: [/^Kestrune Summit Mastering Kestrune line, version 1\.4\.2\. Purchased, not installed\.?$/,
           /^Kestrune Tilt Dynamic EQ Kestrune line, version 2\.1\.0\. Included in your subscription, not installed\.?$/],
    boxes: ['Subscription', 'Password', 'Purchases'] },
  { lang: 'pt_BR', email: 'E-mail', installAll: 'Instalar tudo', plugins: 'Meus plugins', account: 'Conta', install: 'Instalar',
    level: 'heading nível 3', list: 'Lista com 4 itens',
    rows: [/^Kestrune Summit .+ Linha Kestrune, versão 1\.4\.2\. Comprado, não instalado\.?$/,
           /^Kestrune Tilt .+ Linha Kestrune, versão 2\.1\.0\. Na assinatura, não instalado\.?$/],
    boxes: ['Assinatura', 'Senha', 'Compras'] },
];

for (const words of NAVIGATION) {
  test(`Orca's heading and list keys and its arrows find the plugins' lines, their rows and the purchases (${words.lang})`,
       { skip: !isolated && 'needs the private namespaces' }, async () => {
    for (const entry of await readdir('/usr/local/lib'))
      await rm(join('/usr/local/lib', entry), { recursive: true, force: true });
    const server = await startAccountServer({ port: 8787, seed: (folder) => seedShop(folder) });
    const env = await desktop.makeUser(`structure-${words.lang}`, { LANGUAGE: words.lang });

    try {
      const spoken = await whileOrcaListens(env, async () => {
        const { child } = await openProgram(env, /used at checkout|First-time user|Forgot password|Primeiro acesso|Esqueci/);
        const pid = child.pid;
        const appears = (role, name, timeoutMs) => frameWith(env, pid, role, name, timeoutMs);
        await waitUntil(async () => (await appears('entry', words.email)).frame.states.includes('active'), 30000, 'the window to be active');
        await sleep(1500);
        await type(env, ACCOUNTS.active);
        await key(env, 'Tab');
        await type(env, PASSWORD);
        await key(env, 'Return');
        await appears('push button', words.installAll);
        await appears('heading', 'Quillon');
        await sleep(2500);

        // Orca's keys, each given time to be spoken.
        const press = async (...keys) => { for (const k of keys) { await key(env, k); await sleep(1500); } };
        await press('h', 'l', 'Down', 'Down', 'Down', 'Down', 'h', 'h');

        await tabTo(env, pid, 'push button', words.account, { backwards: true });
        await key(env, 'Return');
        await appears('heading', words.boxes[2]);
        await sleep(2500);
        await press('h', 'h', 'h');
      });
      const after = spoken.slice(spoken.findIndex((t) => t.startsWith(words.plugins)));
      assert.ok(!after.some((t) => /No more (headings|lists)|Não há mais/.test(t)), JSON.stringify(after));
      const heading = (name) => new RegExp(`^${name} ${words.level}`);
      // H from the screen's heading: the first product line; L: its list; Down:
      // its first row whole, the row's button, the next row whole, its button;
      // H again: the other lines.
      spokenInOrder(after, [heading('Kestrune'), new RegExp(`^${words.list}`),
                            words.rows[0], new RegExp(`^${words.install} Kestrune Summit push button`),
                            words.rows[1], new RegExp(`^${words.install} Kestrune Tilt push button`),
                            heading('Bolvar'), heading('Quillon')]);
      // The account screen: H reaches its boxes' headings and then the purchases'.
      spokenInOrder(after, [new RegExp(`^${words.account}`), ...words.boxes.map(heading)]);
    } catch (error) {
      if (artifacts) {
        await mkdir(artifacts, { recursive: true });
        await desktop.screenshot(join(artifacts, `structure-${words.lang}-failed.png`));
      }
      throw error;
    } finally {
      await server.stop();
    }
  });
}
