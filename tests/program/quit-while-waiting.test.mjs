// Closing the real program's window while a native call waits on something
// slow: a download whose body stalls, a manual whose server never answers, an
// install waiting at the administrator prompt. The program ends with 0 within
// about 5 s, leaves no half-written file and no child of its own, and leaves
// the elevation it started alone.
//
// Runs as root inside private mount and network namespaces (see CMakeLists.txt):
// the program's built-in account server address, 127.0.0.1:8787, is this test's
// own; /usr/local/lib is a fresh tmpfs and /usr/bin/pkexec a stand-in that
// notes its arguments and waits, as pkexec does while the prompt is open. The
// program itself runs as nobody, so that its install goes through pkexec.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmod, mkdir, mkdtemp, readFile, readdir, realpath, rm, writeFile } from 'node:fs/promises';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { Desktop, program, startProgram, waitUntil, childrenOf, isRunning, sleep, ocr } from './desktop.mjs';
import { startAccountServer } from '../web/lib/account-server.mjs';
import { seedShop, tokenFor, ACCOUNTS } from '../web/lib/shop.mjs';

const run = promisify(execFile);
const asNobody = ['--reuid=65534', '--regid=65534', '--clear-groups'];
const vst3 = '/usr/local/lib/vst3';

let desktop, server, proxy, token, scratch;
const stalled = [];

before(async () => {
  await run('ip', ['link', 'set', 'lo', 'up']);
  // The program's folder of start and the stand-in's notes; nobody writes there.
  scratch = await mkdtemp(join(tmpdir(), 'kestrune-quit-'));
  await run('chown', ['65534:65534', scratch]);

  await run('mount', ['-t', 'tmpfs', '-o', 'mode=0755', 'tmpfs', '/usr/local/lib']);
  const pkexec = join(scratch, 'pkexec');
  await writeFile(pkexec, `#!/bin/sh\necho $$ "$@" > ${join(scratch, 'pkexec-args')}\nexec sleep 60\n`, { mode: 0o755 });
  await run('mount', ['--bind', pkexec, '/usr/bin/pkexec']);

  // Installed and current: its row offers the manual.
  const bundle = join(vst3, 'Bolvar Hall.vst3', 'Contents', 'Resources');
  await mkdir(bundle, { recursive: true });
  await writeFile(join(bundle, 'moduleinfo.json'), '{ "Name": "Bolvar Hall", "Version": "1.6.0" }\n');

  server = await startAccountServer({ seed: seedShop });
  token = await tokenFor(server.url, ACCOUNTS.active);

  // The real server behind a door that holds some requests: a Kestrune Tilt
  // download whose body stops after its first piece, and every manual.
  const upstream = new URL(server.url);
  proxy = http.createServer((req, res) => {
    if (req.url === '/v1/download/kestrune-tilt/linux') {
      stalled.push(req.url);
      res.writeHead(200, { 'content-length': '10000000', 'x-sha256': '0'.repeat(64) });
      res.write(Buffer.alloc(65536, 120));
      return;
    }
    if (req.url.startsWith('/v1/manual/')) {
      stalled.push(req.url);
      return;
    }
    const forward = http.request({ host: upstream.hostname, port: upstream.port, path: req.url, method: req.method, headers: req.headers },
                                 (answer) => { res.writeHead(answer.statusCode, answer.headers); answer.pipe(res); });
    req.pipe(forward);
  });
  await new Promise((resolve) => proxy.listen(8787, '127.0.0.1', resolve));

  desktop = await Desktop.start();
  await chmod(desktop.home, 0o755);
});

after(async () => {
  proxy?.closeAllConnections();
  proxy?.close();
  await server?.stop();
  await desktop?.stop();
  await run('umount', ['/usr/bin/pkexec']).catch(() => {});
  await run('umount', ['/usr/local/lib']).catch(() => {});
  await rm(scratch, { recursive: true, force: true });
});

const running = new Set();
afterEach(() => { for (const child of running) child.kill('SIGKILL'); running.clear(); });

/** A person signed in before (the token is in the store), whose program starts
    by its bare name from an unrelated folder, as the desktop entry starts it. */
async function openSignedIn(name) {
  const env = await desktop.makeUser(name);
  env.PATH = `${dirname(program)}:${env.PATH}`;
  await run('chown', ['-R', '65534:65534', env.HOME]);
  const dataFolder = join(env.XDG_CONFIG_HOME, 'kestrune-access');
  await run('setpriv', [...asNobody, 'env', ...Object.entries(env).map(([k, v]) => `${k}=${v}`),
                        process.env.KESTRUNE_TOKEN_PROBE, 'set', dataFolder, token]);

  const child = startProgram(env, [...asNobody, basename(program)], { command: 'setpriv', cwd: scratch });
  running.add(child);

  const { windowId, geometry } = await desktop.programWindow(child);
  await waitUntil(async () => /My plugins/.test(await desktop.readText(geometry.X, geometry.Y, 1280, 200)), 90000, 'the plugins screen');
  return { child, windowId, geometry, dataFolder };
}

/** Presses the button at the end of the plugin's row, found by the row's name. */
async function pressRowButton({ geometry }, word) {
  const shot = join(desktop.home, `rows-${Date.now()}.png`);
  await run('import', ['-window', 'root', '-crop', `1280x762+${geometry.X}+${geometry.Y}`, '+repage', '-negate', '-resize', '200%', shot],
            { env: desktop.baseEnv() });
  const stdout = await ocr(shot, ['--psm', '11', 'tsv']);
  const cell = stdout.split('\n').map((line) => line.split('\t')).find((f) => f[11]?.trim() === word);
  assert.ok(cell, `the row of ${word} is on screen`);
  const y = geometry.Y + Math.round((Number(cell[7]) + Number(cell[9]) / 2) / 2) + 8;
  await run('xdotool', ['mousemove', String(geometry.X + 1203), String(y), 'click', '1'], { env: desktop.baseEnv() });
}

/** Closes the window; answers the exit code and how long the program took. */
async function closeAndTime(windowId, child) {
  const processes = await childrenOf(child.pid);
  const started = Date.now();
  await run('wmctrl', ['-i', '-c', windowId], { env: desktop.baseEnv() });
  const code = await Promise.race([child.exited, sleep(20000).then(() => 'still running')]);
  return { code, ms: Date.now() - started, processes };
}

async function filesBelow(folder) {
  try {
    return (await readdir(folder, { recursive: true, withFileTypes: true })).filter((e) => e.isFile()).map((e) => join(e.parentPath ?? e.path, e.name));
  } catch { return []; }
}

async function assertNoChildLeft(processes, except = () => false) {
  const left = async () => (await Promise.all(processes.filter((p) => !except(p))
    .map(async (p) => (await isRunning(p.pid)) ? p.args : null))).filter(Boolean);
  await waitUntil(async () => (await left()).length === 0, 5000, 'every child process to end')
    .catch(async (error) => { throw new Error(`${error.message}: ${(await left()).join(', ')}`); });
}

for (const [what, word, request] of [['a download whose body stalls', 'Tilt', '/v1/download/kestrune-tilt/linux'],
                                     ['a manual fetch from a server that never answers', 'Hall', '/v1/manual/bolvar']]) {
  test(`closing the window during ${what} ends the program at once`, async (t) => {
    const opened = await openSignedIn(word.toLowerCase());
    await pressRowButton(opened, word);
    await waitUntil(async () => stalled.includes(request), 20000, `the request for ${request}`);
    await sleep(500);

    const { code, ms, processes } = await closeAndTime(opened.windowId, opened.child);
    t.diagnostic(`ended ${ms} ms after the close`);
    assert.equal(code, 0);
    assert.ok(ms < 5000, `ended within 5 s (took ${ms} ms)`);
    assert.deepEqual((await filesBelow(opened.dataFolder)).filter((f) => /\.(part|new)$|downloads|manuals/.test(f)), []);

    // An install asks for the administrator's permission at the click: that
    // prompt is not the program's to end.
    const argsFile = join(scratch, 'pkexec-args');
    const prompt = Number((await readFile(argsFile, 'utf8').catch(() => '')).split(' ')[0]);
    await assertNoChildLeft(processes, (p) => p.pid === prompt || p.args.startsWith('sleep'));
    if (prompt > 0) process.kill(prompt, 'SIGKILL');
    await rm(argsFile, { force: true });
  });
}

test('an install asks pkexec for the program by its absolute path, and closing at the prompt leaves the prompt alone', async (t) => {
  const opened = await openSignedIn('install');
  await pressRowButton(opened, 'Summit');

  const argsFile = join(scratch, 'pkexec-args');
  const said = await waitUntil(async () => (await readFile(argsFile, 'utf8').catch(() => '')).trim(), 30000, 'pkexec to be asked');
  const [, pkexecPid, asked, switchName, input] = said.match(/^(\d+) (\S+) (\S+) (.+)$/);
  assert.equal(asked, await realpath(program), 'the elevated program is named by its absolute path');
  assert.equal(switchName, '--install-system');
  assert.equal(input, '-', 'the helper takes its requests on its input');

  // The prompt is asked for at the click; the download goes on beside it and
  // its archive, in the job's own folder of downloads, is handed over once checked.
  const archive = /^downloads\/[0-9a-f]+\/kestrune-summit-1\.4\.2\.zip$/;
  const below = async () => (await filesBelow(opened.dataFolder)).map((f) => f.slice(opened.dataFolder.length + 1));
  await waitUntil(async () => (await below()).some((f) => archive.test(f)), 30000, 'the checked archive');

  const { code, ms, processes } = await closeAndTime(opened.windowId, opened.child);
  t.diagnostic(`ended ${ms} ms after the close`);
  assert.equal(code, 0);
  assert.ok(ms < 5000, `ended within 5 s (took ${ms} ms)`);

  // The prompt (and the helper it may start) is not the program's to end: it
  // still has the verified archive it was handed.
  assert.ok(await isRunning(Number(pkexecPid)), 'pkexec still waits');
  const left = await below();
  assert.ok(left.some((f) => archive.test(f)), left.join(', '));
  assert.deepEqual(left.filter((f) => f.endsWith('.part')), []);
  await assertNoChildLeft(processes, (p) => p.pid === Number(pkexecPid) || p.args.startsWith('sleep'));
  process.kill(Number(pkexecPid), 'SIGKILL');
  await rm(argsFile);
});
