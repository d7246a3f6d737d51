// The machine-wide place from the command line: as root (the helper runs
// directly), and as a normal user through the real pkexec against a private
// system bus and polkit daemon of this test's own mount namespace, with the
// shipped action and a rule that answers what a flag file says.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { writeFile, readFile, mkdir, copyFile, rm, stat, access } from 'node:fs/promises';
import { join } from 'node:path';
import {
  run, program, privateMachine, seedAccount, person, cli, startServer, listing, hostLoads, isolated, holdLock,
} from './lib.mjs';

const EMAIL = 'lab@kestrune.test';
const PASSWORD = 'bright window seven 9';
const polkitd = '/usr/lib/polkit-1/polkitd';
const skip = !isolated && 'needs root, in private namespaces, for a private system bus and polkitd';

let root, data, server, flag, daemons = [];
let admin0, student;

async function exists(path) { try { await access(path); return true; } catch { return false; } }
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

before(async () => {
  if (!isolated) return;
  root = await privateMachine();
  data = join(root, 'server');
  await seedAccount(data, EMAIL, PASSWORD, { subscription: true, builds: [['kestrune-press', '3.2.1'], ['bolvar-echo', '1.2.2']] });
  server = await startServer(data);

  // The program where the shipped action expects it, through an overlay of /usr/bin.
  const extraBin = join(root, 'usr-bin');
  await mkdir(extraBin);
  await copyFile(program, join(extraBin, 'kestrune-access'));
  await run('chmod', ['0755', join(extraBin, 'kestrune-access')]);
  await run('mount', ['-t', 'overlay', 'overlay', '-o', `lowerdir=${extraBin}:/usr/bin`, '/usr/bin']);

  if (!(await exists(polkitd))) return;
  flag = join(root, 'answer');
  await writeFile(flag, '', { mode: 0o644 });
  const actions = join(root, 'actions');
  const rules = join(root, 'rules');
  await mkdir(actions);
  await mkdir(rules);
  await copyFile(process.env.KESTRUNE_POLICY, join(actions, 'com.kestrune.access.policy'));
  await writeFile(join(rules, '40-kestrune-test.rules'),
    'polkit.addAdminRule (function (action, subject) { return ["unix-user:root"]; });\n' +
    'polkit.addRule (function (action, subject) {\n' +
    '    if (action.id.indexOf ("com.kestrune.access.") != 0) return polkit.Result.NOT_HANDLED;\n' +
    `    var answer = polkit.spawn (["cat", "${flag}"]).trim();\n` +
    '    if (answer == "yes") return polkit.Result.YES;\n' +
    '    if (answer == "no") return polkit.Result.NO;\n' +
    '    if (answer == "admin") return polkit.Result.AUTH_ADMIN;\n' +
    '    return polkit.Result.NOT_HANDLED;\n' +
    '});\n');
  await run('mount', ['-t', 'tmpfs', 'tmpfs', '/run/dbus']);
  await run('mount', ['--bind', actions, '/usr/share/polkit-1/actions']);
  await run('mount', ['--bind', rules, '/etc/polkit-1/rules.d']);


  daemons.push(spawn('dbus-daemon', ['--system', '--nofork', '--nopidfile'], { stdio: 'ignore' }));
  for (let i = 0; i < 100 && !(await exists('/run/dbus/system_bus_socket')); ++i) await sleep(20);
  daemons.push(spawn(polkitd, ['--no-debug'], { stdio: 'ignore' }));
  for (let i = 0; i < 100; ++i) {
    const { stdout } = await run('dbus-send', ['--system', '--print-reply', '--dest=org.freedesktop.DBus', '/',
                                               'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.PolicyKit1']).catch(() => ({ stdout: '' }));
    if (stdout.includes('boolean true')) break;
    await sleep(50);
  }
});

after(async () => {
  for (const d of daemons.reverse()) { d.kill('SIGTERM'); }
  await server?.stop();
  if (root) await rm(root, { recursive: true, force: true });
});

test('as root the helper runs directly: install, list and remove machine-wide', { skip }, async () => {
  admin0 = await person(root, 'root-home', { uid: 0, bin: '/usr/bin' });
  assert.equal((await cli(admin0, ['sign-in', EMAIL], { input: `${PASSWORD}\n` })).code, 0);

  const r = await cli(admin0, ['install', 'kestrune-press', 'bolvar-echo']);
  assert.equal(r.code, 0, r.stderr);
  assert.equal(r.stdout, 'Kestrune Press: Installed, 3.2.1\nBolvar Echo: Installed, 1.2.2\n');
  assert.deepEqual(await listing('/usr/local/lib/vst3'), ['Bolvar Echo.vst3', 'Kestrune Press.vst3']);
  assert.deepEqual(await listing(join(admin0.home, '.vst3')), [], 'nothing in the person\'s own folder');

  const loads = await hostLoads(['/usr/local/lib/vst3/Kestrune Press.vst3', '/usr/local/lib/vst3/Bolvar Echo.vst3']);
  assert.deepEqual(Object.values(loads).map((l) => l.version), ['3.2.1', '1.2.2']);

  const listed = JSON.parse((await cli(admin0, ['list', '--json'])).stdout);
  const press = listed.find((p) => p.id === 'kestrune-press');
  assert.deepEqual(press.installed, [{ place: 'system', path: '/usr/local/lib/vst3/Kestrune Press.vst3', version: '3.2.1' }]);
  assert.equal(press.loaded, 'system');
  assert.equal(listed.find((p) => p.id === 'quillon-stack').loaded, null, 'the subscription lists all nine');
  assert.equal(listed.length, 9);

  // Any local user can take a lock on the folders every user may read (nobody
  // here, for ten minutes): no job waits for that.
  for (const folder of ['/usr/local/lib', '/usr/local/lib/vst3']) {
    const bystander = holdLock({ uid: 65534 }, folder, 600);
    await bystander.held;
    const started = Date.now();
    const again = await cli(admin0, ['install', 'bolvar-echo'], { timeoutMs: 20000 }).finally(() => bystander.release());
    assert.equal(again.code, 0, again.stderr);
    assert.doesNotMatch(again.stderr, /waiting/);
    assert.ok(Date.now() - started < 15000, `not held up by a lock on ${folder}`);
  }

  // Another job holds the machine-wide place (another person's, say): its turn
  // is taken in the helper's own folder, which only root can write, and this
  // one waits for it, saying whose it is.
  const holder = holdLock(admin0, '/usr/local/lib/kestrune-audio/staging/.lock', 2);
  await holder.held;
  const removed = await cli(admin0, ['remove', 'bolvar-echo']);
  await holder.ended;
  assert.equal(removed.code, 0, removed.stderr);
  assert.match(removed.stderr, /Another install, by root, is writing to \/usr\/local\/lib\/vst3; waiting for it to finish\./);
  assert.deepEqual(await listing('/usr/local/lib/vst3'), ['Kestrune Press.vst3']);

  // Ctrl-C while the helper has the archives: what it was handed, it finishes,
  // and the command says so, then ends as stopped; no archive stays behind.
  const turn = holdLock(admin0, '/usr/local/lib/kestrune-audio/staging/.lock', 3);
  await turn.held;
  const interrupted = await cli(admin0, ['install', 'bolvar-echo'], {
    onStderr: (text, child) => { if (/waiting for it to finish/.test(text)) setTimeout(() => child.kill('SIGINT'), 1000); },
  });
  await turn.ended;
  assert.equal(interrupted.code, 130, interrupted.stderr);
  assert.equal(interrupted.stdout, 'Bolvar Echo: Installed, 1.2.2\n');
  assert.match(interrupted.stderr, /Stopped\./);
  assert.deepEqual(await listing('/usr/local/lib/vst3'), ['Bolvar Echo.vst3', 'Kestrune Press.vst3']);
  assert.deepEqual(await listing(join(admin0.dataFolder, 'downloads')), [], 'no archive left behind');
  assert.equal((await cli(admin0, ['remove', 'bolvar-echo'])).code, 0);
});

test('a normal user goes through the real pkexec: one prompt for the job, its answers reach the person', { skip: skip || (!existsSync(polkitd) && 'needs polkitd') }, async () => {
  student = await person(root, 'student', { bin: '/usr/bin' });
  assert.equal((await cli(student, ['sign-in', EMAIL], { input: `${PASSWORD}\n` })).code, 0);

  await writeFile(flag, 'no');
  const refused = await cli(student, ['install', 'bolvar-echo']);
  assert.equal(refused.code, 1);
  assert.equal(refused.stdout, '');
  assert.match(refused.stderr, /The administrator password was not accepted \(or this account may not install for everyone\)\./);

  await writeFile(flag, '');
  const noAgent = await cli(student, ['install', 'bolvar-echo']);
  assert.equal(noAgent.code, 1);
  assert.equal(noAgent.stdout, '');
  assert.match(noAgent.stderr, /add --for-me/, 'no prompt could be shown: the way without one is offered');
  assert.deepEqual(await listing('/usr/local/lib/vst3'), ['Kestrune Press.vst3']);

  await writeFile(flag, 'yes');
  const granted = await cli(student, ['install', 'bolvar-echo']);
  assert.equal(granted.code, 0, granted.stderr);
  assert.equal(granted.stdout, 'Bolvar Echo: Installed, 1.2.2\n');
  assert.equal(granted.stderr.match(/^Waiting for your permission$/gm)?.length, 1, 'one prompt for the whole job');
  const info = await stat('/usr/local/lib/vst3/Bolvar Echo.vst3/Contents/Resources/moduleinfo.json');
  assert.equal(info.uid, 0, 'written by the helper as root');
  assert.deepEqual(await listing(join(student.home, '.vst3')), []);

  // The helper tells whose job has the machine-wide turn: the person who asked, not root.
  const holder = await readFile('/usr/local/lib/kestrune-audio/staging/.lock.holder', 'utf8');
  assert.equal(holder.trim(), (await run('id', ['-nu', String(student.uid)])).stdout.trim());
  assert.equal((await stat('/usr/local/lib/kestrune-audio/staging')).uid, 0);

  // On a terminal nothing is drawn across the prompt: the bars come after it.
  const { stdout: screen } = await run('/usr/bin/setpriv', ['--reuid', String(student.uid), '--regid', String(student.uid), '--clear-groups',
                                                            '/usr/bin/script', '-qefc', 'kestrune-access install kestrune-press', '/dev/null'],
                                       { env: { ...student.env, TERM: 'xterm' } });
  const asked = screen.indexOf('Waiting for your permission');
  assert.ok(asked >= 0, screen);
  assert.ok(screen.indexOf('Kestrune Press ') > asked, 'the first bar is drawn after the prompt');
  assert.match(screen, /Kestrune Press: Installed, 3\.2\.1/);
});

test('on a terminal pkexec asks with its own text agent, once for the job, and a wrong password refuses it', { skip: skip || (!existsSync(polkitd) && 'needs polkitd') }, async () => {
  await writeFile(flag, 'admin');
  await rm('/usr/local/lib/vst3/Bolvar Echo.vst3', { recursive: true, force: true });

  // script(1) gives the command a terminal; the test types a password nobody has at the prompt.
  const typed = await new Promise((resolve, reject) => {
    const child = spawn('/usr/bin/setpriv', ['--reuid', String(student.uid), '--regid', String(student.uid), '--clear-groups',
                                             '/usr/bin/script', '-qefc', 'kestrune-access install bolvar-echo', '/dev/null'],
                        { env: { ...student.env, TERM: 'xterm' } });
    let screen = '';
    let answered = 0;
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`no end: ${screen}`)); }, 60000);
    child.stdout.on('data', (d) => {
      screen += d;
      const prompts = screen.match(/Password: /g)?.length ?? 0;
      // The agent turns echo off (flushing what was typed) just after its prompt: type a moment later.
      if (prompts > answered) { answered = prompts; setTimeout(() => child.stdin.write('not the password\n'), 500); }
    });
    child.on('error', reject);
    child.on('close', (code) => { clearTimeout(timer); resolve({ code, screen, answered }); });
  });
  assert.equal(typed.code, 1, typed.screen);
  assert.match(typed.screen, /AUTHENTICATING FOR com\.kestrune\.access\.install/, 'pkexec\'s own text agent asked');
  assert.equal(typed.answered, 1, 'one prompt for the whole job');
  assert.doesNotMatch(typed.screen, /not the password/, 'what is typed is not echoed');
  const prompt = typed.screen.indexOf('AUTHENTICATING');
  assert.equal(typed.screen.slice(prompt).search(/\[[#-]{20}\]/), -1, 'no bar is drawn across the prompt');
  assert.match(typed.screen, /Bolvar Echo: The administrator password was not accepted/, 'a wrong password is said as such');
  assert.deepEqual(await listing('/usr/local/lib/vst3'), ['Kestrune Press.vst3'], 'nothing installed');
});
