// The window never stays blank: without a usable GL driver it says so in the
// person's language, a web process that ends is started again with the page,
// and one that keeps ending, or a host that dies, is reported the same way.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { Desktop, startProgram, waitUntil, childrenOf, sleep } from './desktop.mjs';

const run = promisify(execFile);
let desktop;

before(async () => { desktop = await Desktop.start(); });
after(async () => { await desktop?.stop(); });

const running = new Set();
afterEach(() => { for (const child of running) child.kill('SIGKILL'); running.clear(); });

const signIn = /used at checkout|First-time user|Forgot password/;
const notice = { en: /could not be shown/, pt: /mostrar a janela/ };

async function open(env) {
  const child = startProgram(env);
  running.add(child);
  return { child, ...(await desktop.programWindow(child)) };
}

async function waitForText({ geometry }, pattern, timeoutMs = 90000) {
  let lastRead = '';
  return waitUntil(async () => {
    lastRead = await desktop.readText(geometry.X, geometry.Y, geometry.WIDTH, geometry.HEIGHT);
    return pattern.test(lastRead) ? lastRead : null;
  }, timeoutMs, `the window to show ${pattern}`).catch((error) => {
    throw new Error(`${error.message}; the screen last read ${JSON.stringify(lastRead)}`);
  });
}

async function close({ windowId, child }) {
  await run('wmctrl', ['-i', '-c', windowId], { env: desktop.baseEnv() });
  return Promise.race([child.exited, sleep(30000).then(() => 'still running')]);
}

const webProcess = async (pid) => (await childrenOf(pid)).find((p) => p.args.includes('WebKitWebProcess'));

const withoutGl = [
  { name: 'no GL driver, English', lang: 'en', env: { LANGUAGE: 'en_US', LIBGL_DRIVERS_PATH: '/nonexistent' } },
  { name: 'no EGL vendor, Portuguese', lang: 'pt', env: { LANGUAGE: 'pt_BR', __EGL_VENDOR_LIBRARY_FILENAMES: '/nonexistent' } },
];

for (const c of withoutGl) {
  test(`${c.name}: the window says the page cannot be drawn`, async () => {
    const env = await desktop.makeUser(c.name.replace(/\W+/g, '-'), c.env);
    const program = await open(env);
    const text = await waitForText(program, notice[c.lang]);
    assert.doesNotMatch(text, notice[c.lang === 'en' ? 'pt' : 'en']);
    assert.equal(await close(program), 0);
  });
}

test('a web process that ends is started again; one that keeps ending is reported', async () => {
  const env = await desktop.makeUser('restarts');
  const program = await open(env);
  await waitForText(program, signIn);

  const first = await webProcess(program.child.pid);
  assert.ok(first, 'the web process exists');
  process.kill(first.pid, 'SIGKILL');
  const second = await waitUntil(async () => {
    const p = await webProcess(program.child.pid);
    return p && p.pid !== first.pid ? p : null;
  }, 20000, 'a new web process');
  await waitForText(program, signIn);

  // Two more within the minute, each after the page was drawn again (so that
  // each is one ending of its own): the second is restarted, the third is not.
  process.kill(second.pid, 'SIGKILL');
  const third = await waitUntil(async () => {
    const p = await webProcess(program.child.pid);
    return p && p.pid !== second.pid ? p : null;
  }, 20000, 'a third web process');
  await waitForText(program, signIn);
  process.kill(third.pid, 'SIGKILL');
  await waitForText(program, notice.en, 30000);
  const fourth = await webProcess(program.child.pid);
  assert.ok(!fourth || [first.pid, second.pid, third.pid].includes(fourth.pid), 'no fourth web process is started');
  assert.equal(await close(program), 0);
});

test('a web view host that dies is reported', async () => {
  const env = await desktop.makeUser('host');
  const program = await open(env);
  await waitForText(program, signIn);
  const host = (await childrenOf(program.child.pid)).find((p) => p.ppid === program.child.pid && p.args.includes('--juce-gtkwebkitfork-child'));
  assert.ok(host, 'the web view host exists');
  process.kill(host.pid, 'SIGKILL');
  await waitForText(program, notice.en, 20000);
  assert.equal(await close(program), 0);
});
