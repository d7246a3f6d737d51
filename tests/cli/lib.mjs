// Shared pieces of the command-line tests: the program by its bare name through
// PATH, people with homes of their own (normal users through setpriv), and the
// real account server on the program's built-in address.
import { spawn, execFile } from 'node:child_process';
import { mkdtemp, mkdir, chown, symlink, writeFile, readdir, readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import readline from 'node:readline';
import { makeHome } from '../program/desktop.mjs';

export const run = promisify(execFile);
export const program = process.env.KESTRUNE_PROGRAM;
const serverBin = process.env.KESTRUNE_ACCOUNT_SERVER_BIN;
export const isRoot = process.getuid() === 0;

/** True inside the private mount and network namespaces that CMakeLists.txt
    starts these tests in: only then may they mount over machine folders. */
export const isolated = isRoot && process.env.KESTRUNE_NAMESPACES === '1';

/** A temporary folder every test user can walk through. */
export async function scratch(name = 'kestrune-cli-') {
  const folder = await mkdtemp(join(tmpdir(), name));
  await run('chmod', ['0755', folder]);
  return folder;
}

/** A folder holding only `kestrune-access`, to put in front of PATH. */
export async function binFolder(root, target = program) {
  const bin = join(root, 'bin');
  await mkdir(bin, { recursive: true });
  await symlink(target, join(bin, 'kestrune-access'));
  return bin;
}

/** A person: a home of their own, owned by uid (nobody by default when root). */
export async function person(root, name, { uid = isRoot ? 65534 : process.getuid(), bin, extra = {} } = {}) {
  const home = join(root, name);
  const folders = await makeHome(home);
  if (isRoot) await run('chown', ['-R', `${uid}:${uid}`, home]);
  return {
    uid,
    home,
    dataFolder: join(home, 'config', 'kestrune-access'),
    env: { PATH: `${bin}:/usr/sbin:/usr/bin:/sbin:/bin`, ...folders, ...extra },
  };
}

/** Runs `kestrune-access ARGS` as the person, by its bare name; answers
    { code, stdout, stderr }. */
export function cli(who, args, { input = '', env = {}, timeoutMs = 120000, onStderr, interruptAfterMs } = {}) {
  const asPerson = isRoot && who.uid !== 0
    ? ['/usr/bin/setpriv', ['--reuid', String(who.uid), '--regid', String(who.uid), '--clear-groups', 'kestrune-access', ...args]]
    : ['kestrune-access', args];
  return new Promise((resolve, reject) => {
    const child = spawn(asPerson[0], asPerson[1], { env: { ...who.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`kestrune-access ${args.join(' ')} did not end: ${stderr}`)); }, timeoutMs);
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; onStderr?.(String(d), child); });
    child.on('error', reject);
    // A command that reads no input may have ended before its input was written.
    child.stdin.on('error', (error) => { if (error.code !== 'EPIPE') reject(error); });
    child.on('close', (code, signal) => { clearTimeout(timer); resolve({ code, signal, stdout, stderr, pid: child.pid }); });
    // Standard input stays open until the interrupt when there is one to send.
    if (interruptAfterMs !== undefined) setTimeout(() => child.kill('SIGINT'), interruptAfterMs);
    else child.stdin.end(input);
  });
}

/** Holds an flock on the file as the person, in a process group of its own. */
export function holdLock(who, file, seconds) {
  const child = spawn('/usr/bin/setpriv', ['--reuid', String(who.uid), '--regid', String(who.uid), '--clear-groups',
                                  'flock', file, 'sleep', String(seconds)],
                      { env: { PATH: '/usr/bin:/bin' }, stdio: 'ignore', detached: true });
  child.ended = new Promise((resolve) => child.on('exit', resolve));
  child.release = async () => { try { process.kill(-child.pid, 'SIGTERM'); } catch {} await child.ended; };
  // Resolves once the lock is taken, however slowly the holder starts.
  child.held = (async () => {
    for (let i = 0; i < 300; ++i) {
      const free = await run('flock', ['-n', file, 'true']).then(() => true, () => false);
      if (!free) return;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error(`the lock on ${file} was never taken`);
  })();
  return child;
}

/** Runs one admin command of the server on its data folder. */
export async function admin(data, args, input) {
  return new Promise((resolve, reject) => {
    const child = execFile(serverBin, ['admin', '--data', data, ...args], { timeout: 60000 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`admin ${args.join(' ')}: ${stderr || error.message}`));
      else resolve(stdout);
    });
    child.stdin.end(input ?? '');
  });
}

/** The real account server on its default address (the program's built-in one),
    or another port, with an empty database of its own. */
export async function startServer(data, port = 8787) {
  const child = spawn(serverBin, ['serve', '--data', data, '--listen', '127.0.0.1', '--port', String(port), '--no-demo'],
                      { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the account server did not start: ' + stderr)), 30000);
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      if (line.startsWith(`listening on http://127.0.0.1:${port}`)) { clearTimeout(timer); resolve(); }
    });
    child.on('exit', (code) => reject(new Error(`the account server ended with ${code}: ${stderr}`)));
  });
  return {
    stop: () => new Promise((resolve) => { if (child.exitCode !== null) return resolve(); child.on('exit', resolve); child.kill('SIGTERM'); }),
  };
}

export const api = 'http://127.0.0.1:8787';

/** The server's own answer to a signed-in GET, with a session of the test's own. */
export async function serverPlugins(email, password) {
  const login = await fetch(`${api}/v1/auth/login`, { method: 'POST', headers: { 'content-type': 'application/json' },
                                                      body: JSON.stringify({ email, password }) });
  const { token } = await login.json();
  const answer = await fetch(`${api}/v1/plugins`, { headers: { authorization: `Bearer ${token}`, 'accept-language': 'en' } });
  return { token, plugins: (await answer.json()).plugins };
}

/** Inside this test's own namespaces: loopback up and a fresh tmpfs over
    /usr/local/lib with an empty vst3 folder (the machine-wide place).
    Answers a scratch folder. */
export async function privateMachine() {
  if (!isolated) throw new Error('not in private namespaces: refusing to mount over the machine\'s folders');
  await run('ip', ['link', 'set', 'lo', 'up']);
  await run('mount', ['-t', 'tmpfs', '-o', 'mode=0755', 'tmpfs', '/usr/local/lib']);
  await mkdir('/usr/local/lib/vst3', { recursive: true });
  return scratch();
}

/** An account with a password on a new server database, and published Linux builds. */
export async function seedAccount(data, email, password, { purchases = [], builds = [], subscription = false } = {}) {
  await admin(data, ['create-account', email, '--password-stdin'], password);
  if (subscription) await admin(data, ['subscription', email, 'active', '--next-charge', String(Date.now() + 864e5 * 20)]);
  for (const id of purchases) await admin(data, ['purchase', email, id]);
  for (const [id, version] of builds) await admin(data, ['publish', id, 'linux', version, '--signing-key', process.env.KESTRUNE_TEST_PUBLISHER_KEY]);
}

export async function listing(folder) {
  try { return (await readdir(folder)).sort(); } catch { return []; }
}

/** The top-level "Version" of a bundle's moduleinfo.json. */
export async function bundleVersion(bundle) {
  const text = await readFile(join(bundle, 'Contents', 'Resources', 'moduleinfo.json'), 'utf8');
  return /"Version"\s*:\s*"([^"]*)"/.exec(text)?.[1];
}

/** Loads the bundles in the tests' VST3 host: { path: { name, version } }. */
export async function hostLoads(bundles) {
  const { stdout } = await run(process.env.KESTRUNE_VST3_PROBE, bundles, { timeout: 60000 });
  return Object.fromEntries(stdout.trim().split('\n').filter(Boolean).map((l) => l.split('\t'))
    .map(([path, name, version]) => [path, { name, version }]));
}

/** Makes a bundle by hand, as another installer would have left it. */
export async function fakeBundle(folder, name, version) {
  const resources = join(folder, `${name}.vst3`, 'Contents', 'Resources');
  await mkdir(resources, { recursive: true });
  await writeFile(join(resources, 'moduleinfo.json'), `{\n  "Name": "${name}",\n  "Version": "${version}"\n}\n`);
}

export { chown };
