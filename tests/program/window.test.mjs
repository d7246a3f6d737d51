import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { Desktop, startProgram, waitUntil, childrenOf, cpuSecondsOver, sleep, webViewHost } from './desktop.mjs';

const run = promisify(execFile);
let desktop;

before(async () => { desktop = await Desktop.start(); });
after(async () => { await desktop?.stop(); });

const running = new Set();
afterEach(() => { for (const child of running) child.kill('SIGKILL'); running.clear(); });

/** Starts the program and waits until its page has drawn the sign-in view. */
async function openProgram(env, heading) {
  const child = startProgram(env);
  running.add(child);
  return { child, ...(await desktop.waitForPage(child, heading)) };
}

async function close(windowId, child) {
  await run('wmctrl', ['-i', '-c', windowId], { env: desktop.baseEnv() });
  return Promise.race([child.exited, sleep(30000).then(() => 'still running')]);
}

test('the window, its page and a native call', async () => {
  const env = await desktop.makeUser('english', { LANGUAGE: 'en_US' });

  // Docks and window lists read the icon when the window first appears: it
  // has every size by then (openbox would give a window without one its own).
  const watcher = spawn(process.env.KESTRUNE_ICON_AT_MAP, ['Kestrune Access', '60000'], { env: desktop.baseEnv(), stdio: ['ignore', 'pipe', 'ignore'] });
  let iconAtMap = '';
  watcher.stdout.on('data', (chunk) => { iconAtMap += chunk; });
  const watched = new Promise((resolve) => watcher.on('exit', resolve));
  await waitUntil(() => iconAtMap.includes('watching'), 5000, 'the icon watcher');

  const { child, windowId, geometry, text } = await openProgram(env, /used at checkout|First-time user|Forgot password/);
  await watched;
  assert.equal(iconAtMap.trim().split('\n').at(-1), 'before-map 16x16 32x32 48x48 256x256');

  assert.equal(geometry.WIDTH, 1280);
  assert.equal(geometry.HEIGHT, 762);

  // It opens at the size rule's size and may be minimised, maximised, resized and closed.
  const actions = await desktop.tool('xprop', ['-id', windowId, '_NET_WM_ALLOWED_ACTIONS']);
  for (const action of ['MINIMIZE', 'MAXIMIZE_HORZ', 'MAXIMIZE_VERT', 'RESIZE', 'CLOSE'])
    assert.match(actions, new RegExp(`_NET_WM_ACTION_${action}\\b`));
  // Window managers and docks read the title as UTF-8 from _NET_WM_NAME.
  assert.equal(await desktop.tool('xprop', ['-id', windowId, '_NET_WM_NAME']), '_NET_WM_NAME(UTF8_STRING) = "Kestrune Access"');
  const listed = (await desktop.tool('wmctrl', ['-l'])).split('\n').find((line) => Number(line.split(/\s+/)[0]) === Number(windowId));
  assert.match(listed, /\sKestrune Access$/);

  // The language comes from the native config answer: English here.
  assert.doesNotMatch(text, /Entrar|Esqueci|Primeiro acesso|da sua compra/);

  // A second start hands over and leaves; the first window comes to the front.
  const xmessage = (await import('node:child_process')).spawn('xmessage', ['-name', 'other', '-geometry', '300x100+10+10', 'other'], { env: desktop.baseEnv(), stdio: 'ignore' });
  const otherWindow = await desktop.findWindow('other');
  await run('xdotool', ['windowactivate', '--sync', otherWindow], { env: desktop.baseEnv() });
  assert.equal(await desktop.activeWindow(), otherWindow);

  const started = Date.now();
  const second = startProgram(env);
  assert.equal(await second.exited, 0);
  assert.ok(Date.now() - started < 3000, 'the second start left quickly');
  await waitUntil(async () => (await desktop.activeWindow()) === windowId, 5000, 'the first window to come to the front');

  // A switch written in capitals, or joined to its path, is no switch: the
  // start is a plugin manager's, so it hands over too.
  await run('xdotool', ['windowactivate', '--sync', otherWindow], { env: desktop.baseEnv() });
  for (const args of [['--INSTALL-SYSTEM', '/tmp/job.json'], ['--install-system=/tmp/job.json']])
    assert.equal(await startProgram(env, args).exited, 0, args.join(' '));
  await waitUntil(async () => (await desktop.activeWindow()) === windowId, 5000, 'the first window to come to the front again');
  xmessage.kill();

  assert.equal(await close(windowId, child), 0);
});

test('Portuguese when the system speaks it', async () => {
  const env = await desktop.makeUser('portuguese', { LANGUAGE: 'pt_BR' });
  const { child, windowId, text } = await openProgram(env, /da sua compra|Primeiro acesso|Esqueci a/);
  assert.doesNotMatch(text, /Sign in|Forgot password|First-time user|used at checkout/);
  assert.equal(await close(windowId, child), 0);
});

test('killing the web view host leaves nothing spinning', async () => {
  const env = await desktop.makeUser('killer');
  const { child, windowId } = await openProgram(env, /used at checkout|First-time user|Forgot password/);

  const host = await webViewHost(child.pid);
  assert.ok(host, 'the web view host process exists');
  process.kill(host.pid, 'SIGKILL');
  await sleep(1000);

  assert.ok((await cpuSecondsOver(child.pid, 2000)) < 0.3, 'the program is idle after its web view host died');
  for (const p of await childrenOf(child.pid))
    assert.ok((await cpuSecondsOver(p.pid, 1000).catch(() => 0)) < 0.3, `${p.args} is idle`);

  assert.equal(await close(windowId, child), 0);
});
