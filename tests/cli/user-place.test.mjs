// The command line as a lab's script uses it, "only for me": a normal user
// (nobody), no pkexec on PATH and a tripwire in pkexec's place, the real account
// server on the program's built-in address inside this test's own network
// namespace, the machine-wide folders on a tmpfs of its own mount namespace.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFile, access, rm } from 'node:fs/promises';
import http from 'node:http';
import { join } from 'node:path';
import {
  run, privateMachine, seedAccount, binFolder, person, cli, admin, startServer, serverPlugins,
  listing, bundleVersion, hostLoads, fakeBundle, api, isolated, holdLock,
} from './lib.mjs';


const EMAIL = 'ana@kestrune.test';
const PASSWORD = 'quiet river stone 42';
const OWNED = ['kestrune-summit', 'bolvar-hall', 'kestrune-press'];
const probe = process.env.KESTRUNE_TOKEN_PROBE;

let root, data, server, ana, tripwire;

before(async () => {
  if (!isolated) return;
  root = await privateMachine();
  tripwire = join(root, 'pkexec-was-run');
  const fake = join(root, 'pkexec');
  await writeFile(fake, `#!/bin/sh\ntouch '${tripwire}'\nexit 127\n`, { mode: 0o755 });
  await run('mount', ['--bind', fake, '/usr/bin/pkexec']);

  data = join(root, 'server');
  await seedAccount(data, EMAIL, PASSWORD, { purchases: OWNED, builds: [['kestrune-summit', '1.4.2'], ['bolvar-hall', '1.6.0'],
                                                                      ['kestrune-press', '3.2.1'], ['kestrune-tilt', '2.1.0']] });
  server = await startServer(data);

  // Nothing but the program on PATH: no pkexec to find.
  const bin = await binFolder(root);
  ana = await person(root, 'ana', { bin });
  ana.env.PATH = bin;
});

after(async () => {
  await server?.stop();
  if (root) await rm(root, { recursive: true, force: true });
});

const skip = !isolated && 'needs root, in private namespaces, and a second user';
const userFolder = () => join(ana.home, '.vst3');
const asAna = (args, options) => cli(ana, args, options);

async function listJson() {
  const r = await asAna(['list', '--json']);
  assert.equal(r.code, 0, r.stderr);
  assert.equal(r.stdout.trim().split('\n').length, 1, 'one JSON array on one line');
  return JSON.parse(r.stdout);
}

async function tokenStored() {
  const r = await run('/usr/bin/setpriv', ['--reuid', String(ana.uid), '--regid', String(ana.uid), '--clear-groups', probe, 'none', ana.dataFolder],
                      { env: ana.env }).then(() => 0, (e) => e.code);
  return r !== 0;
}

test('signed out, a command that needs the account says so and exits 3', { skip }, async () => {
  for (const args of [['list'], ['install', '--for-me', '--all'], ['update', '--for-me', '--all']]) {
    const r = await asAna(args);
    assert.equal(r.code, 3, args.join(' '));
    assert.equal(r.stdout, '');
    assert.match(r.stderr, /Not signed in\. Sign in first: kestrune-access sign-in EMAIL/);
  }
});

test('sign-in reads the password from standard input and stores the session as the window does', { skip }, async () => {
  const wrong = await asAna(['sign-in', EMAIL], { input: 'not the password\n' });
  assert.deepEqual([wrong.code, wrong.stdout, wrong.stderr], [1, '', 'Incorrect email or password.\n']);

  const wrongPt = await asAna(['sign-in', EMAIL], { input: 'not the password\n', env: { LANGUAGE: 'pt_BR:en' } });
  assert.equal(wrongPt.stderr, 'E-mail ou senha incorretos.\n');

  const empty = await asAna(['sign-in', EMAIL], { input: '' });
  assert.equal(empty.code, 1);
  assert.equal(await tokenStored(), false);

  const right = await asAna(['sign-in', EMAIL], { input: `${PASSWORD}\n` });
  assert.deepEqual([right.code, right.stdout, right.stderr], [0, `Signed in as ${EMAIL}.\n`, '']);
  assert.equal(await tokenStored(), true, 'the window\'s token store holds the session');
});

test('list --json is the server\'s catalog for the account with the folders\' real contents', { skip }, async () => {
  const { plugins } = await serverPlugins(EMAIL, PASSWORD);
  const listed = await listJson();

  assert.deepEqual(listed.map((p) => p.id), plugins.map((p) => p.id));
  for (const [i, p] of plugins.entries()) {
    assert.deepEqual(Object.keys(listed[i]), ['id', 'name', 'line', 'state', 'version', 'installed', 'loaded', 'update']);
    assert.deepEqual(listed[i], { id: p.id, name: p.name, line: p.line, state: p.state, version: p.version,
                                  installed: [], loaded: null, update: false });
  }
});

test('install --for-me puts the plugins in ~/.vst3 with no administrator, and a host loads them', { skip }, async () => {
  const r = await asAna(['install', '--for-me', 'kestrune-summit', 'bolvar-hall']);
  assert.equal(r.code, 0, r.stderr);
  assert.equal(r.stdout, 'Kestrune Summit: Installed, 1.4.2\nBolvar Hall: Installed, 1.6.0\n');
  assert.match(r.stderr, /^Downloading 1 of 2: Kestrune Summit$/m, 'plain progress lines when standard error is no terminal');
  assert.match(r.stderr, /^Downloading 2 of 2: Bolvar Hall$/m);
  assert.doesNotMatch(r.stderr, /\r|\x1b/, 'no bars drawn in place off a terminal');

  await assert.rejects(access(tripwire), 'pkexec was never run');
  assert.deepEqual(await listing(userFolder()), ['Bolvar Hall.vst3', 'Kestrune Summit.vst3']);
  assert.deepEqual(await listing('/usr/local/lib/vst3'), []);

  const loads = await hostLoads([join(userFolder(), 'Kestrune Summit.vst3'), join(userFolder(), 'Bolvar Hall.vst3')]);
  assert.deepEqual(Object.values(loads), [{ name: 'Kestrune Summit', version: '1.4.2' }, { name: 'Bolvar Hall', version: '1.6.0' }]);
});

test('list shows every copy and the one hosts load, including a shadowing one', { skip }, async () => {
  // An older copy for everyone: the person's own copy in ~/.vst3 comes first for hosts.
  await fakeBundle('/usr/local/lib/vst3', 'Kestrune Summit', '1.0.0');
  await fakeBundle('/usr/local/lib/vst3', 'Kestrune Press', '3.0.0');

  const listed = Object.fromEntries((await listJson()).map((p) => [p.id, p]));
  assert.deepEqual(listed['kestrune-summit'].installed, [
    { place: 'user', path: join(userFolder(), 'Kestrune Summit.vst3'), version: '1.4.2' },
    { place: 'system', path: '/usr/local/lib/vst3/Kestrune Summit.vst3', version: '1.0.0' },
  ]);
  assert.equal(listed['kestrune-summit'].loaded, 'user');
  assert.equal(listed['kestrune-summit'].update, false, 'the copy hosts load is current');
  assert.equal(listed['kestrune-press'].loaded, 'system');
  assert.equal(listed['kestrune-press'].update, true, '3.0.0 is loaded, 3.2.1 is current');

  // The table: the id the other commands take, every installed version with its
  // folder (the one hosts load marked), and the version the account offers.
  const table = await asAna(['list']);
  assert.equal(table.code, 0);
  const lines = table.stdout.trimEnd().split('\n');
  assert.match(lines[0], /^Id +Plugin +Line +Available +Status +Installed$/);
  const press = lines.find((l) => l.startsWith('kestrune-press '));
  assert.match(press, /^kestrune-press +Kestrune Press +Kestrune +3\.2\.1 +Update available: 3\.2\.1 +3\.0\.0 in \/usr\/local\/lib\/vst3$/);
  assert.equal(lines[0].indexOf('Status'), press.indexOf('Update'), 'columns are aligned');
  assert.equal(lines[0].indexOf('Installed'), press.indexOf('3.0.0 in'), 'columns are aligned');
  assert.match(lines.find((l) => l.startsWith('kestrune-summit ')),
               new RegExp(`Installed, 1\\.4\\.2 +1\\.4\\.2 in ${userFolder()} \\(hosts load it\\); 1\\.0\\.0 in /usr/local/lib/vst3$`));

  const pt = await asAna(['list'], { env: { LANGUAGE: 'pt_BR' } });
  assert.match(pt.stdout.split('\n')[0], /^Id +Plugin +Linha +Disponível +Situação +Instalado$/);
  assert.match(pt.stdout, /^kestrune-press +Kestrune Press +Kestrune +3\.2\.1 +Atualização disponível: 3\.2\.1 +3\.0\.0 em \/usr\/local\/lib\/vst3$/m);
  assert.match(pt.stdout, /1\.4\.2 em \S+ \(os programas carregam esta\); 1\.0\.0 em \/usr\/local\/lib\/vst3$/m);
  await rm('/usr/local/lib/vst3/Kestrune Press.vst3', { recursive: true });
});

test('update --all brings the copies here to the server\'s version; back returns to the one before', { skip }, async () => {
  await admin(data, ['publish', 'kestrune-summit', 'linux', '1.5.0', '--signing-key', process.env.KESTRUNE_TEST_PUBLISHER_KEY]);
  assert.equal((await listJson()).find((p) => p.id === 'kestrune-summit').update, true);

  const update = await asAna(['update', '--for-me', '--all']);
  assert.equal(update.code, 0, update.stderr);
  assert.equal(update.stdout, 'Kestrune Summit: Installed, 1.5.0\n');
  assert.equal(await bundleVersion(join(userFolder(), 'Kestrune Summit.vst3')), '1.5.0');
  assert.equal((await listJson()).find((p) => p.id === 'kestrune-summit').update, false);

  const nothing = await asAna(['update', '--for-me', '--all']);
  assert.deepEqual([nothing.code, nothing.stdout], [0, 'Everything is up to date.\n']);

  const back = await asAna(['back', '--for-me', 'kestrune-summit']);
  assert.equal(back.code, 0, back.stderr);
  assert.equal(back.stdout, 'Kestrune Summit: Installed, 1.4.2\n');
  const loads = await hostLoads([join(userFolder(), 'Kestrune Summit.vst3')]);
  assert.equal(Object.values(loads)[0].version, '1.4.2');
  assert.equal(await bundleVersion('/usr/local/lib/vst3/Kestrune Summit.vst3'), '1.0.0', 'the other place untouched');
});

test('remove takes the copy out of this place only; removing what is not there fails', { skip }, async () => {
  const r = await asAna(['remove', '--for-me', 'bolvar-hall']);
  assert.equal(r.code, 0, r.stderr);
  assert.deepEqual(await listing(userFolder()), ['Kestrune Summit.vst3']);

  const again = await asAna(['remove', '--for-me', 'bolvar-hall']);
  assert.equal(again.code, 1);
  assert.equal(again.stdout, '');
  assert.match(again.stderr, /^Bolvar Hall: /m);
});

test('a partly failed install --all installs what it could, names what it could not, and exits 1', { skip }, async () => {
  await admin(data, ['unavailable', 'bolvar-hall', 'linux']);
  const r = await asAna(['install', '--for-me', '--all']);
  assert.equal(r.code, 1);
  assert.match(r.stderr, /^Bolvar Hall: The plugin could not be downloaded\. Try again in a few minutes\.$/m);
  assert.match(r.stdout, /^Kestrune Summit: Installed, 1\.5\.0$/m);
  assert.match(r.stdout, /^Kestrune Press: Installed, 3\.2\.1$/m);
  assert.doesNotMatch(r.stdout, /Bolvar Hall/);
  assert.deepEqual(await listing(userFolder()), ['Kestrune Press.vst3', 'Kestrune Summit.vst3']);
  await admin(data, ['publish', 'bolvar-hall', 'linux', '1.6.1', '--signing-key', process.env.KESTRUNE_TEST_PUBLISHER_KEY]);
});

test('a plugin the account does not have is named and fails; the others go on', { skip }, async () => {
  const r = await asAna(['install', '--for-me', 'quillon-stack', 'bolvar-hall']);
  assert.equal(r.code, 1);
  assert.match(r.stderr, /^Quillon Stack: not among the plugins of this account\.$/m);
  assert.equal(r.stdout, 'Bolvar Hall: Installed, 1.6.1\n');
});

test('a version is kept to go back to only when it differs: a reinstall, and update --all waiting behind install --all', { skip }, async () => {
  const summit = join(userFolder(), 'Kestrune Summit.vst3');
  const kept = join(ana.home, 'data', 'kestrune-access', 'previous', 'Kestrune Summit.vst3');
  assert.deepEqual([await bundleVersion(summit), await bundleVersion(kept)], ['1.5.0', '1.4.2']);

  const again = await asAna(['install', '--for-me', 'kestrune-summit']);
  assert.equal(again.code, 0, again.stderr);
  assert.deepEqual([await bundleVersion(summit), await bundleVersion(kept)], ['1.5.0', '1.4.2'], 'the reinstall kept the version before');

  // Both jobs are planned while another holds the place; each then installs 1.6.0 in turn.
  await admin(data, ['publish', 'kestrune-summit', 'linux', '1.6.0', '--signing-key', process.env.KESTRUNE_TEST_PUBLISHER_KEY]);
  const holder = holdLock(ana, join(ana.home, 'data', 'kestrune-access', 'place.lock'), 60);
  await holder.held;
  // Answers { done } once the command says it waits, done being its end.
  const waiting = (args) => new Promise((resolve) => {
    const done = asAna(args, { onStderr: (text) => { if (/waiting for it to finish/.test(text)) resolve({ done }); } });
  });
  const install = await waiting(['install', '--for-me', '--all']);
  const update = await waiting(['update', '--for-me', '--all']);
  await holder.release();
  for (const r of [await install.done, await update.done]) assert.equal(r.code, 0, r.stderr);
  assert.deepEqual([await bundleVersion(summit), await bundleVersion(kept)], ['1.6.0', '1.5.0']);

  const back = await asAna(['back', '--for-me', 'kestrune-summit']);
  assert.equal(back.stdout, 'Kestrune Summit: Installed, 1.5.0\n', 'back goes back to another version');
});

test('only the publisher\'s builds: another key\'s, or an older one as an update, is refused with its text and nothing is written', { skip }, async () => {
  const bundle = join(userFolder(), 'Bolvar Hall.vst3');
  assert.equal(await bundleVersion(bundle), '1.6.1');

  // Whoever holds the server but not the publisher's key.
  const stranger = join(root, 'stranger.key');
  await run(process.env.KESTRUNE_ACCOUNT_SERVER_BIN, ['admin', 'make-key', stranger]);
  await admin(data, ['publish', 'bolvar-hall', 'linux', '1.7.0', '--signing-key', stranger]);
  let r = await asAna(['install', '--for-me', 'bolvar-hall']);
  assert.equal(r.code, 1);
  assert.match(r.stderr, /^Bolvar Hall: This download is not from Kestrune Audio: its signature does not match\. Nothing was installed\.$/m);
  r = await asAna(['install', '--for-me', 'bolvar-hall'], { env: { LANGUAGE: 'pt_BR' } });
  assert.match(r.stderr, /^Bolvar Hall: Este download não é da Kestrune Audio: a assinatura não confere\. Nada foi instalado\.$/m);
  assert.equal(await bundleVersion(bundle), '1.6.1');

  // The publisher's own older build, offered as the current one.
  await admin(data, ['publish', 'bolvar-hall', 'linux', '1.5.9', '--signing-key', process.env.KESTRUNE_TEST_PUBLISHER_KEY]);
  r = await asAna(['install', '--for-me', 'bolvar-hall']);
  assert.equal(r.code, 1);
  assert.match(r.stderr, /^Bolvar Hall: The server offered an older version than the one installed, so it was not installed\./m);
  assert.equal(await bundleVersion(bundle), '1.6.1');
  assert.deepEqual(await listing(join(ana.dataFolder, 'downloads')), []);

  await admin(data, ['publish', 'bolvar-hall', 'linux', '1.6.1', '--signing-key', process.env.KESTRUNE_TEST_PUBLISHER_KEY]);
});

test('Ctrl-C at the password stops sign-in with 130 and stores nothing', { skip }, async () => {
  await asAna(['sign-out']);
  const r = await asAna(['sign-in', EMAIL], { interruptAfterMs: 700 });
  assert.deepEqual([r.code, r.signal, r.stdout], [130, null, '']);
  assert.equal(await tokenStored(), false);
});

test('on a terminal sign-in asks for the password without echoing it', { skip }, async () => {
  // script(1) gives the command a terminal and types what it reads on its own input.
  const typed = await new Promise((resolve, reject) => {
    const child = spawn('/usr/bin/setpriv', ['--reuid', String(ana.uid), '--regid', String(ana.uid), '--clear-groups',
                                             '/usr/bin/script', '-qefc', `kestrune-access sign-in ${EMAIL}`, '/dev/null'],
                        { env: { ...ana.env, TERM: 'xterm' } });
    let screen = '';
    child.stdout.on('data', (d) => {
      screen += d;
      if (/Password: $/.test(screen)) child.stdin.write(`${PASSWORD}\n`);
    });
    child.on('error', reject);
    child.on('close', (code) => resolve({ code, screen }));
  });
  assert.equal(typed.code, 0, typed.screen);
  assert.match(typed.screen, /Password: /);
  assert.doesNotMatch(typed.screen, new RegExp(PASSWORD), 'the password never shows');
  assert.match(typed.screen, new RegExp(`Signed in as ${EMAIL}`));
  assert.equal(await tokenStored(), true);
});

test('two jobs never write one place at once: the second waits, and Ctrl-C stops it', { skip }, async () => {
  const lockFile = join(ana.home, 'data', 'kestrune-access', 'place.lock');
  const first = holdLock(ana, lockFile, 3);
  await first.held;

  const started = Date.now();
  const waited = await asAna(['remove', '--for-me', 'bolvar-hall']);
  assert.equal(waited.code, 0, waited.stderr);
  // The person's own earlier job told who it was: the wait names them.
  assert.match(waited.stderr, /Another install, by \S+, is writing to .*\.vst3; waiting for it to finish\./);
  assert.ok(Date.now() - started > 1000, 'it waited for the lock');
  await first.ended;

  const second = holdLock(ana, lockFile, 60);
  const untouched = await listing(userFolder());
  await second.held;
  const stopped = await asAna(['install', '--for-me', 'bolvar-hall'], {
    onStderr: (text, child) => { if (/waiting for it to finish/.test(text)) setTimeout(() => child.kill('SIGINT'), 300); },
  });
  await second.release();
  assert.equal(stopped.code, 130, stopped.stderr);
  assert.match(stopped.stderr, /Stopped\./);
  assert.equal(stopped.stdout, '');
  assert.deepEqual(await listing(userFolder()), untouched, 'nothing was written');
});

test('Ctrl-C during a download stops the job: nothing half written, nothing left behind', { skip }, async (t) => {
  // Loopback slowed to about 25 kB/s, so that the archive takes seconds to come.
  const slowed = await run('tc', ['qdisc', 'add', 'dev', 'lo', 'root', 'tbf', 'rate', '200kbit', 'burst', '16kbit', 'latency', '1s'])
    .then(() => true, () => false);
  if (!slowed) return t.skip('this kernel has no token bucket filter');
  try {
    const before = await bundleVersion(join(userFolder(), 'Kestrune Press.vst3'));
    let askedAt = 0;
    const r = await asAna(['install', '--for-me', 'kestrune-press'], {
      onStderr: (text, child) => {
        if (askedAt === 0 && /Downloading 1 of 1: Kestrune Press/.test(text)) {
          askedAt = Date.now();
          setTimeout(() => child.kill('SIGINT'), 500);
        }
      },
    });
    assert.equal(r.code, 130, r.stderr);
    assert.match(r.stderr, /Stopped\./);
    assert.doesNotMatch(r.stderr, /Checking the download/, 'stopped before the archive was in');
    assert.equal(r.stdout, '');
    assert.ok(Date.now() - askedAt < 10000, `it stopped soon after Ctrl-C (${Date.now() - askedAt} ms)`);
    assert.equal(await bundleVersion(join(userFolder(), 'Kestrune Press.vst3')), before, 'the installed copy is whole and untouched');
    const { stdout } = await run('find', [ana.home, '-name', '*.part', '-o', '-name', '*.zip']);
    assert.equal(stdout, '', 'no partial download left behind');
  } finally {
    await run('tc', ['qdisc', 'del', 'dev', 'lo', 'root']);
  }
});

test('on a terminal each plugin gets a bar of its own, drawn again in place', { skip }, async () => {
  // script(1) gives the command a terminal; what it wrote comes back on standard output.
  const r = await run('/usr/bin/setpriv', ['--reuid', String(ana.uid), '--regid', String(ana.uid), '--clear-groups',
                                  '/usr/bin/script', '-qefc', 'kestrune-access install --for-me bolvar-hall kestrune-press', '/dev/null'],
                      { env: { ...ana.env, TERM: 'xterm' } });
  const screen = r.stdout;
  assert.match(screen, /Bolvar Hall +\[#{20}\] 100%  Checking the download/);
  assert.match(screen, /Kestrune Press +\[#{20}\] 100%/);
  assert.match(screen, /\x1b\[\d+A\r/, 'earlier bars are drawn again in place');
  assert.match(screen, /Bolvar Hall: Installed, 1\.6\.1/);
});

test('a session the server refused is forgotten and exits 3; an unreachable server exits 4', { skip }, async () => {
  // A password change elsewhere ends every other session of the account.
  const { token } = await serverPlugins(EMAIL, PASSWORD);
  const change = await fetch(`${api}/v1/account/password`, {
    method: 'POST', headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
    body: JSON.stringify({ current: PASSWORD, password: 'another river stone 43' }),
  });
  assert.equal(change.status, 204);

  const refused = await asAna(['list']);
  assert.deepEqual([refused.code, refused.stdout], [3, '']);
  assert.match(refused.stderr, /The session has ended\. Sign in again/);
  assert.equal(await tokenStored(), false);

  // Signed in, then offline: list shows the copies on this computer, says the
  // account cannot be reached, and exits 4.
  assert.equal((await asAna(['sign-in', EMAIL], { input: 'another river stone 43\n' })).code, 0);
  await server.stop();
  server = null;
  const bundles = (await listing(userFolder())).filter((name) => name.endsWith('.vst3'));
  assert.ok(bundles.length > 0, 'copies to show');
  for (const args of [['list'], ['list', '--json']]) {
    const offline = await asAna(args);
    assert.equal(offline.code, 4, offline.stderr);
    assert.match(offline.stderr, /Cannot reach the server\./);
    assert.match(offline.stderr, /The account's plugins cannot be reached: these are the copies on this computer\./);
    for (const bundle of bundles) {
      const version = await bundleVersion(join(userFolder(), bundle));
      if (args.length === 1) {
        const row = offline.stdout.split('\n').find((line) => line.startsWith(bundle.replace(/\.vst3$/, '')));
        assert.ok(row?.includes(version) && row.includes(userFolder()), `${bundle} ${version} in ${offline.stdout}`);
      } else {
        const listed = JSON.parse(offline.stdout).find((p) => p.name === bundle.replace(/\.vst3$/, ''));
        assert.deepEqual(listed.installed.find((c) => c.place === 'user'), { place: 'user', path: join(userFolder(), bundle), version });
      }
    }
  }

  const down = await asAna(['sign-in', EMAIL], { input: 'another river stone 43\n' });
  assert.deepEqual([down.code, down.stdout], [4, '']);
  assert.equal(down.stderr, 'Cannot reach the server. Check your internet connection and try again.\n');
});

test('a job whose only failures are unreachable downloads among answered ones exits 1, not 4', { skip }, async () => {
  // The server behind a relay on the program's address that drops every
  // connection asking for one plugin's archive: the server answered the job,
  // only that download could not be had.
  server = await startServer(data, 8788);
  const relay = http.createServer((req, res) => {
    if (req.url.startsWith('/v1/download/bolvar-hall/')) return req.socket.destroy();
    const onward = http.request({ host: '127.0.0.1', port: 8788, path: req.url, method: req.method, headers: req.headers }, (answer) => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    });
    onward.on('error', () => res.destroy());
    req.pipe(onward);
  });
  await new Promise((resolve) => relay.listen(8787, '127.0.0.1', resolve));

  try {
    const signedIn = await asAna(['sign-in', EMAIL], { input: 'another river stone 43\n' });
    assert.equal(signedIn.code, 0, signedIn.stderr);
    await rm(userFolder(), { recursive: true, force: true });

    const r = await asAna(['install', '--for-me', 'kestrune-press', 'bolvar-hall']);
    assert.equal(r.code, 1, r.stderr);
    assert.equal(r.stdout, 'Kestrune Press: Installed, 3.2.1\n');
    assert.match(r.stderr, /^Bolvar Hall: Cannot reach the server\./m);
    assert.deepEqual(await listing(userFolder()), ['Kestrune Press.vst3']);
  } finally {
    await new Promise((resolve) => relay.close(resolve));
  }
});
