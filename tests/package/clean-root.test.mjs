// The package as a person gets it: installed with apt into a clean Debian 12
// root, started from its desktop entry, asked to install a plugin through the
// real pkexec and polkit with an administrator's password, removed and purged.
// Root only: run inside a private mount namespace (see CMakeLists.txt).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFile, mkdir, mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { basename, join } from 'node:path';
import { tmpdir } from 'node:os';
import { SystemRoot, run, start } from './root.mjs';
import { Desktop, waitUntil, sleep } from '../program/desktop.mjs';

const deb = process.env.KESTRUNE_DEB;
const serverProgram = process.env.KESTRUNE_ACCOUNT_SERVER_BIN;
const jobRunner = process.env.KESTRUNE_JOB_RUNNER;
const skip = process.getuid() !== 0 ? 'needs root, for a system root and its mounts' : false;

const adminPassword = 'correct horse battery';
const personEmail = 'person@kestrune.test';
const personPassword = 'a long enough password 7';

let root, network, server, serverData, desktop, beforeInstall;
const running = [];

/** Commands in the test's private network, where 127.0.0.1:8787 is ours. */
const inNetwork = (args) => [`--net=/proc/${network.pid}/ns/net`, '--', ...args];
const startInNetwork = (args, options) => start('nsenter', inNetwork(args), options);
const runInNetwork = (args, options) => run('nsenter', inNetwork(args), options);

/** The account server on the program's built-in address, started once. */
async function accountServer() {
  if (server) return server;
  serverData = await mkdtemp(join(tmpdir(), 'kestrune-root-server-'));
  server = startInNetwork([serverProgram, 'serve', '--data', serverData]);
  running.push(server);
  await waitUntil(async () => server.output.includes('listening on http://127.0.0.1:8787'), 20000, 'the account server')
    .catch((error) => { throw new Error(`${error.message}; it said ${JSON.stringify(server.output)}`); });
  return server;
}

before(async () => {
  if (skip) return;
  root = await SystemRoot.create();

  // A person and an administrator (of group sudo, polkit's administrators here).
  await root.chroot(['useradd', '-m', '-s', '/bin/sh', 'person']);
  await root.chroot(['useradd', '-m', '-s', '/bin/sh', '-G', 'sudo', 'admin']);
  await root.chroot(['chpasswd'], { input: `admin:${adminPassword}\n` });

  // What the package needs comes first, so that what is left after its purge
  // is measured against a system that has it all.
  await copyFile(deb, root.inside(`tmp/${basename(deb)}`));
  const depends = (await run('dpkg-deb', ['-f', deb, 'Depends'])).trim();
  await root.apt(['satisfy', depends]);
  beforeInstall = await root.paths();

  // A private network with its own loopback, for the account server on the
  // program's built-in address.
  network = start('unshare', ['--net', '--', 'sh', '-c', 'ip link set lo up && echo up && exec sleep 900']);
  await waitUntil(async () => network.output.includes('up'), 10000, 'the private network');
  running.push(network);
});

after(async () => {
  for (const child of running.reverse()) child.kill('SIGKILL');
  await desktop?.stop();
  await root?.stop();
  if (serverData) await rm(serverData, { recursive: true, force: true });
});

test('apt installs the package into a clean Debian 12 root', { skip }, async () => {
  await root.apt(['install', `/tmp/${basename(deb)}`]);

  const files = (await root.chroot(['dpkg', '-L', 'kestrune-access'])).split('\n').filter(Boolean);
  assert.ok(files.includes('/usr/bin/kestrune-access'));
  assert.ok(files.every((f) => f === '/.' || f === '/usr' || f.startsWith('/usr/')), files.join('\n'));
  assert.ok(!files.some((f) => f.startsWith('/usr/local')), 'nothing under /usr/local');

  const action = await readFile(root.inside('usr/share/polkit-1/actions/com.kestrune.access.policy'), 'utf8');
  assert.match(action, /<annotate key="org.freedesktop.policykit.exec.path">\/usr\/bin\/kestrune-access<\/annotate>/);
});

test('the desktop entry starts the program as a person, and the sign-in page is drawn', { skip }, async () => {
  const entry = await readFile(root.inside('usr/share/applications/kestrune-access.desktop'), 'utf8');
  const exec = entry.match(/^Exec=(.*)$/m)[1].trim();
  const wmClass = entry.match(/^StartupWMClass=(.*)$/m)?.[1];
  assert.doesNotMatch(exec, /%|"|'/, 'no field codes or quoting to expand');

  await accountServer();

  desktop = await Desktop.start();
  await root.shareDisplay(desktop.number);
  await root.chroot(['install', '-d', '-m', '0700', '-o', 'person', '-g', 'person', '/run/user/1000']);

  // As a launcher does: the Exec line's words, the first found on PATH, in the home folder.
  const env = {
    HOME: '/home/person', USER: 'person', LOGNAME: 'person', SHELL: '/bin/sh',
    PATH: '/usr/local/bin:/usr/bin:/bin', DISPLAY: desktop.display,
    XDG_RUNTIME_DIR: '/run/user/1000', LANGUAGE: 'en', NO_AT_BRIDGE: '1',
  };
  const program = startInNetwork(['/usr/sbin/chroot', '--userspec=person:person', root.path,
                                  'sh', '-c', 'cd && exec "$@"', 'sh', ...exec.split(/\s+/)], { env });
  running.push(program);

  const windowId = await desktop.findWindow('Kestrune Access', { timeoutMs: 60000 })
    .catch((error) => { throw new Error(`${error.message}; the program said ${JSON.stringify(program.output)}`); });
  const classes = await desktop.tool('xprop', ['-id', windowId, 'WM_CLASS']);
  assert.equal(classes.match(/"([^"]*)"\s*$/)?.[1], wmClass, 'StartupWMClass names the window\'s class');

  const geometry = await waitUntil(async () => {
    const g = await desktop.geometry(windowId);
    return g.WIDTH >= 768 ? g : null;
  }, 20000, 'the window to take its size');
  let lastRead = '';
  await waitUntil(async () => {
    lastRead = await desktop.readText(geometry.X, geometry.Y, 470, 762);
    return /used at checkout|First-time user|Forgot password/.test(lastRead);
  }, 90000, 'the sign-in page').catch((error) => {
    throw new Error(`${error.message}; the screen last read ${JSON.stringify(lastRead)}`);
  });
  assert.notEqual(await desktop.pixel(geometry.X + 900, geometry.Y + 300), '15,15,16', 'the showcase picture is drawn');
  const artifacts = process.env.KESTRUNE_PACKAGE_ARTIFACTS;
  if (artifacts) {
    await mkdir(artifacts, { recursive: true });
    await desktop.screenshot(join(artifacts, 'clean-root-sign-in.png'));
  }

  await run('wmctrl', ['-i', '-c', windowId], { env: desktop.baseEnv() });
  assert.equal(await Promise.race([program.exited, sleep(30000).then(() => 'still running')]), 0);
});

test('a person installs a plugin through pkexec, polkit and an administrator\'s password', { skip }, async () => {
  await accountServer();
  await run(serverProgram, ['admin', '--data', serverData, 'create-account', personEmail, '--password-stdin'], { input: personPassword });
  await run(serverProgram, ['admin', '--data', serverData, 'purchase', personEmail, 'kestrune-press']);

  const curl = (args) => runInNetwork(['curl', '-sS', '--fail-with-body', ...args]);
  const { token } = JSON.parse(await curl(['-H', 'content-type: application/json',
    '--data', JSON.stringify({ email: personEmail, password: personPassword }), 'http://127.0.0.1:8787/v1/auth/login']));
  const plugins = JSON.parse(await curl(['-H', `authorization: Bearer ${token}`, 'http://127.0.0.1:8787/v1/plugins']));
  const version = (plugins.plugins ?? plugins).find((p) => p.id === 'kestrune-press').version;

  // The system bus and the polkit daemon of the root, on its own /run.
  await root.chroot(['install', '-d', '/run/dbus']);
  const bus = start('/usr/sbin/chroot', [root.path, 'dbus-daemon', '--system', '--nofork', '--nopidfile']);
  running.push(bus);
  const socket = `unix:path=${root.inside('run/dbus/system_bus_socket')}`;
  await waitUntil(async () => (await stat(root.inside('run/dbus/system_bus_socket')).catch(() => null)) !== null, 10000, 'the system bus');
  const authority = start('/usr/sbin/chroot', [root.path, '/usr/lib/polkit-1/polkitd', '--no-debug']);
  running.push(authority);
  await waitUntil(async () => (await run('dbus-send', [`--bus=${socket}`, '--print-reply', '--dest=org.freedesktop.DBus', '/',
    'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.PolicyKit1']).catch(() => '')).includes('boolean true'), 20000, 'polkitd');

  // The person's install job, with a text agent registered for its process
  // first (the process keeps its id and start time when it becomes the job).
  await copyFile(jobRunner, root.inside('tmp/install-job-runner'));
  await writeFile(root.inside('tmp/install-as-person.sh'), [
    'ready=$(mktemp -u /tmp/agent-ready.XXXXXX) && mkfifo "$ready"',
    'pkttyagent --process $$ --notify-fd 4 4>"$ready" &',
    'read -r _ < "$ready" || true',
    'rm -f "$ready"',
    'exec /tmp/install-job-runner "$@"',
    '',
  ].join('\n'));
  const dataFolder = '/home/person/.config/kestrune-access';
  await root.chroot(['install', '-d', '-m', '0700', '-o', 'person', '-g', 'person', '/home/person/.config', dataFolder]);

  const command = ['/usr/sbin/chroot', '--userspec=person:person', root.path, 'sh', '/tmp/install-as-person.sh',
                   dataFolder, 'http://127.0.0.1:8787', token, '/usr/bin/kestrune-access', `kestrune-press=${version}`]
    .map((word) => `'${word.replaceAll("'", "'\\''")}'`).join(' ');
  const session = startInNetwork(['script', '-qefc', command, '/dev/null'], {
    stdio: ['pipe', 'pipe', 'pipe'],
    env: { PATH: '/usr/bin:/bin', HOME: '/home/person', LC_ALL: 'C', SHELL: '/bin/sh' },
  });
  running.push(session);
  await waitUntil(async () => /Password:\s*$/.test(session.output), 60000, 'the agent to ask for the password')
    .catch((error) => { throw new Error(`${error.message}; it said ${JSON.stringify(session.output)}`); });
  session.stdin.write(`${adminPassword}\n`);
  const code = await Promise.race([session.exited, sleep(120000).then(() => 'still running')]);
  const said = session.output.replace(/\x1B\[[0-9;]*m/g, '').replace(/\r/g, '');

  assert.match(said, /AUTHENTICATING FOR com\.kestrune\.access\.install/);
  assert.match(said, /Authentication is required to install plugins into the system VST3 folder/);
  assert.match(said, /Authenticating as: admin/);
  assert.equal(code, 0, said);
  assert.match(said, /^ok\s*$/m);

  const bundle = root.inside('usr/local/lib/vst3/Kestrune Press.vst3');
  const info = await stat(join(bundle, 'Contents/Resources/moduleinfo.json'));
  assert.equal(info.uid, 0, 'written by the helper as root');
  const moduleInfo = await readFile(join(bundle, 'Contents/Resources/moduleinfo.json'), 'utf8');
  assert.match(moduleInfo, new RegExp(`"Version"\\s*:\\s*"${version.replaceAll('.', '\\.')}"`));
  // The helper's machine-wide work folder, which only a purge takes away.
  assert.ok((await stat(root.inside('usr/local/lib/kestrune-audio/staging'))).isDirectory());

  for (const child of [authority, bus]) child.kill('SIGTERM');
  await Promise.all([authority.exited, bus.exited]);
});

test('a person installs a plugin only for themselves, with no administrator and no agent at all', { skip }, async () => {
  await accountServer();
  const curl = (args) => runInNetwork(['curl', '-sS', '--fail-with-body', ...args]);
  const { token } = JSON.parse(await curl(['-H', 'content-type: application/json',
    '--data', JSON.stringify({ email: personEmail, password: personPassword }), 'http://127.0.0.1:8787/v1/auth/login']));
  const plugins = JSON.parse(await curl(['-H', `authorization: Bearer ${token}`, 'http://127.0.0.1:8787/v1/plugins']));
  const version = (plugins.plugins ?? plugins).find((p) => p.id === 'kestrune-press').version;

  // No system bus, no polkit, no agent: nothing could grant rights even if asked.
  await copyFile(jobRunner, root.inside('tmp/install-job-runner'));
  const said = await runInNetwork(['/usr/sbin/chroot', '--userspec=person:person', root.path, 'env', '-i',
    'PATH=/usr/bin:/bin', 'HOME=/home/person', 'LANG=C.UTF-8', '/tmp/install-job-runner', '--place', 'user',
    '/home/person/.config/kestrune-access', 'http://127.0.0.1:8787', token, '/usr/bin/kestrune-access', `kestrune-press=${version}`]);
  assert.match(said, /^ok\s*$/m);

  const bundle = root.inside('home/person/.vst3/Kestrune Press.vst3');
  const moduleInfo = await readFile(join(bundle, 'Contents/Resources/moduleinfo.json'), 'utf8');
  assert.match(moduleInfo, new RegExp(`"Version"\\s*:\\s*"${version.replaceAll('.', '\\.')}"`));
  const person = await stat(root.inside('home/person'));
  assert.equal((await stat(join(bundle, 'Contents/Resources/moduleinfo.json'))).uid, person.uid, 'the person\'s own copy');
  for (const folder of ['home/person/.config/kestrune-access', 'home/person/.local/share/kestrune-access'])
    assert.equal((await stat(root.inside(folder))).mode & 0o777, 0o700, folder);
});

test('removal takes the package\'s files, purge leaves nothing but the person\'s data and the plugins', { skip }, async () => {
  for (const child of running.splice(0).reverse()) child.kill('SIGKILL');
  await sleep(500);

  await root.apt(['remove', 'kestrune-access']);
  await assert.rejects(stat(root.inside('usr/bin/kestrune-access')));
  await root.apt(['purge', 'kestrune-access']);
  const status = await root.chroot(['dpkg-query', '-W', '-f=${db:Status-Status}', 'kestrune-access']).catch(() => 'not-installed');
  assert.equal(status.trim() || 'not-installed', 'not-installed');

  const left = [...await root.paths()].filter((path) => !beforeInstall.has(path))
    .filter((path) => !/^(home|run)(\/|$)/.test(path))
    .filter((path) => !/^usr\/local\/lib\/vst3(\/|$)/.test(path));
  assert.deepEqual(left, [], 'left behind after purge');

  // Installed plugins stay: a host loads them without the manager.
  assert.ok((await stat(root.inside('usr/local/lib/vst3/Kestrune Press.vst3'))).isDirectory());
});
