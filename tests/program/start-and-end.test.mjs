// The program as a desktop starts and ends it: by its bare name through PATH
// from any folder, with one window that appears in its final place, and
// ended by the signals of a session that logs out or of kill.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, realpath, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { Desktop, program, startProgram, waitUntil, childrenOf, isRunning, webViewHost, sleep } from './desktop.mjs';

const signIn = /used at checkout|First-time user|Forgot password/;
let desktop;

before(async () => { desktop = await Desktop.start(); });
after(async () => { await desktop?.stop(); });

const running = new Set();
afterEach(() => { for (const child of running) child.kill('SIGKILL'); running.clear(); });

function start(env, options) {
  const child = startProgram(env, [], options);
  running.add(child);
  return child;
}

test('started by its bare name from an unrelated folder, as the desktop entry does', async (t) => {
  const folder = await mkdtemp(join(tmpdir(), 'kestrune-elsewhere-'));
  t.after(() => rm(folder, { recursive: true, force: true }));
  const env = await desktop.makeUser('by-name');
  env.PATH = `${dirname(program)}:${env.PATH}`;

  const child = start(env, { command: basename(program), cwd: folder });
  await desktop.waitForPage(child, signIn);

  // The program on PATH ran the window's program in its own place: the same process.
  assert.equal(await realpath(`/proc/${child.pid}/exe`), await realpath(process.env.KESTRUNE_WINDOW_PROGRAM));

  const host = await webViewHost(child.pid);
  assert.ok(host, 'the web view host runs');
  // The host is the small host program beside the window's program, named by
  // its absolute path, with GTK and WebKit but none of the program's own libraries.
  const hostProgram = join(dirname(await realpath(process.env.KESTRUNE_WINDOW_PROGRAM)), 'kestrune-webview-host');
  assert.equal(host.args.split(' ')[0], hostProgram);
  assert.equal(await realpath(`/proc/${host.pid}/exe`), hostProgram);
  const libraries = [...new Set((await readFile(`/proc/${host.pid}/maps`, 'utf8')).match(/\/\S+\.so[.\d]*/g))].map((p) => basename(p));
  assert.ok(libraries.some((name) => name.startsWith('libwebkit2gtk-4.1.so')), libraries.join(' '));
  assert.deepEqual(libraries.filter((name) => /^lib(curl|sodium|ssl|crypto)\.so/.test(name)), [],
                   'the host loads none of the program\'s own libraries');

  child.kill('SIGKILL');
});

test('the desktop settings are read in the process: no settings program runs at start', async (t) => {
  const folder = await mkdtemp(join(tmpdir(), 'kestrune-trace-'));
  t.after(() => rm(folder, { recursive: true, force: true }));
  const trace = join(folder, 'exec.trace');
  const env = await desktop.makeUser('no-settings-programs');
  // Under Xvfb no settings daemon fills XSETTINGS, so the settings come from GSettings.
  const tracer = startProgram(env, ['-f', '-qq', '-e', 'trace=execve', '-o', trace, program], { command: 'strace' });
  running.add(tracer);
  const pid = await waitUntil(async () => (await childrenOf(tracer.pid)).find((p) => p.ppid === tracer.pid)?.pid, 30000,
                              'the program under strace');
  await desktop.waitForPage({ pid }, signIn);
  // Ended already (seen once on a busy two-core machine), strace answers with
  // its exit status, which must still be a clean one.
  try { process.kill(pid, 'SIGTERM'); } catch (error) { if (error.code !== 'ESRCH') throw error; }
  assert.equal(await tracer.exited, 0);

  const started = [...(await readFile(trace, 'utf8')).matchAll(/execve\("([^"]+)"/g)].map((m) => basename(m[1]));
  assert.ok(started.includes(basename(program)), `the trace holds the program's start: ${started.join(' ')}`);
  assert.deepEqual(started.filter((name) => /^(gsettings|dconf|dbus-launch)$/.test(name)), [], `programs started: ${started.join(' ')}`);
});

test('the window appears once, at its final size and place, on the page ground until the page paints', async (t) => {
  const env = await desktop.makeUser('first-map');
  // Points of the window: the showcase picture (drawn by the page), the
  // top-left corner and the middle.
  const grounds = '000000,0f0f10,353535,ffffff,f6f5f4';
  const watcher = spawn(process.env.KESTRUNE_WATCH_WINDOW, ['Kestrune Access', '90000', grounds, '900,300', '20,20', '640,381'],
                        { env: desktop.baseEnv(), stdio: ['ignore', 'pipe', 'ignore'] });
  let output = '';
  watcher.stdout.on('data', (chunk) => { output += chunk; });
  const watched = new Promise((resolve) => watcher.on('exit', resolve));
  await sleep(200);

  start(env);
  assert.equal(await watched, 0, 'the page painted');

  const samples = output.trim().split('\n').map((line) => {
    const [ms, x, y, width, height, viewable, ...colours] = line.split(' ');
    return { ms: Number(ms), place: `${x},${y} ${width}x${height}`, viewable: viewable === '1', colours };
  });
  // Centred on the 1920 x 1080 screen: the window manager puts its frame where
  // the window asked to be, so the client area sits below the title bar.
  const last = samples.at(-1);
  const [x, y] = last.place.split(' ')[0].split(',').map(Number);
  assert.match(last.place, / 1280x762$/);
  assert.ok(Math.abs(x - 320) <= 4 && y >= 155 && y <= 200, `centred: ${last.place}`);

  // The page paints in parts: it has begun once any point leaves the grounds.
  const painted = samples.findIndex((s) => s.colours.some((colour) => !grounds.split(',').includes(colour)));
  // What was seen up to the page, one line for each change.
  const report = samples.slice(0, painted + 1).map((s) => `${s.place} ${s.viewable ? 'shown' : 'hidden'} ${s.colours.join(' ')}`)
    .map((text, i) => ({ text, ms: samples[i].ms })).filter((s, i, all) => i === 0 || s.text !== all[i - 1].text)
    .map((s) => `${s.ms} ms: ${s.text}`).join('\n');

  for (const sample of samples) {
    assert.ok(sample.viewable, `never unmapped once shown:\n${report}`);
    assert.equal(sample.place, last.place, `never moved or resized:\n${report}`);
  }

  t.diagnostic(`the page painted ${samples[painted].ms} ms after the first map`);
  for (const sample of samples.slice(0, painted))
    assert.deepEqual(sample.colours, ['0f0f10', '0f0f10', '0f0f10'], `only the page ground before the page:\n${report}`);
});

for (const [signal, name] of [['SIGTERM', 'kill'], ['SIGHUP', 'a session that logs out']]) {
  test(`${signal} (${name}) quits like the close button`, async (t) => {
    const env = await desktop.makeUser(`signal-${signal}`);
    const child = start(env);
    await desktop.waitForPage(child, signIn);

    // The web view host and the engine's own processes below it.
    const processes = await childrenOf(child.pid);
    assert.ok(processes.length >= 3, `the host and WebKit's processes run: ${processes.map((p) => p.args).join(', ')}`);

    const sent = Date.now();
    child.kill(signal);
    assert.equal(await Promise.race([child.exited, sleep(15000).then(() => 'still running')]), 0);
    t.diagnostic(`ended ${Date.now() - sent} ms after ${signal}`);
    assert.ok(Date.now() - sent < 5000, `quit within 5 s (took ${Date.now() - sent} ms)`);

    const left = async () => (await Promise.all(processes.map(async (p) => (await isRunning(p.pid)) ? p.args : null))).filter(Boolean);
    await waitUntil(async () => (await left()).length === 0, 5000, 'every child process to end')
      .catch(async (error) => { throw new Error(`${error.message}: ${(await left()).join(', ')}`); });
  });
}

// A host that does not leave when told to (hung, stopped, or busy past its
// time) is ended by the program, which then quits: the program never waits on
// it for ever, nor spins on a host it has already reaped.
test('a web view host that does not leave when told to is ended, and the program quits', async (t) => {
  const env = await desktop.makeUser('stopped-host');
  const child = start(env);
  await desktop.waitForPage(child, signIn);
  const host = await webViewHost(child.pid);
  assert.ok(host, 'the web view host runs');

  process.kill(host.pid, 'SIGSTOP');
  const sent = Date.now();
  child.kill('SIGTERM');
  // Woken later, the host meets whatever signal was sent to it meanwhile.
  const resume = sleep(2500).then(() => { try { process.kill(host.pid, 'SIGCONT'); } catch {} });

  const result = await Promise.race([child.exited, sleep(10000).then(() => 'still running')]);
  await resume;
  assert.equal(result, 0);
  t.diagnostic(`ended ${Date.now() - sent} ms after SIGTERM`);
  await waitUntil(async () => !(await isRunning(host.pid)), 5000, 'the host to end');
});
