// The plugins in a real DAW: a lab's administrator installs two machine-wide
// and a normal user (nobody) one "only for me" from the command line, then the
// user's Ardour (Debian's, without its window, on the dummy audio backend)
// scans its VST3 folders with its own scanner, puts each plugin on a track,
// plays the session, saves it and opens it again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { access, readdir, readFile, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { run, privateMachine, seedAccount, binFolder, person, cli, startServer, isolated } from './lib.mjs';

const EMAIL = 'studio@kestrune.test';
const PASSWORD = 'amber tide lantern 7';
const ardourLua = '/usr/bin/ardour7-lua';
const ardourLibraries = '/usr/lib/ardour7';
const scanner = join(ardourLibraries, 'ardour-vst3-scanner');
const session = new URL('./ardour-session.lua', import.meta.url).pathname;

const hasArdour = await access(ardourLua).then(() => true, () => false);
const skip = (!isolated && 'needs root, in private namespaces, and a second user') || (!hasArdour && 'needs Debian\'s ardour');

let root, server, lab, ana;

before(async () => {
  if (skip) return;
  root = await privateMachine();
  const data = join(root, 'server');
  await seedAccount(data, EMAIL, PASSWORD, { purchases: ['kestrune-summit', 'bolvar-hall', 'kestrune-press'],
                                             builds: [['kestrune-summit', '1.4.2'], ['bolvar-hall', '1.6.0'], ['kestrune-press', '3.2.1']] });
  server = await startServer(data);
  const bin = await binFolder(root);
  lab = await person(root, 'lab', { uid: 0, bin });
  ana = await person(root, 'ana', { bin });
});

after(async () => {
  await server?.stop();
  if (root) await rm(root, { recursive: true, force: true });
});

// Runs a program as the person, with the person's own folders.
function asPerson(who, file, args, env = {}) {
  return run('/usr/bin/setpriv', ['--reuid', String(who.uid), '--regid', String(who.uid), '--clear-groups', file, ...args],
             { env: { ...who.env, ...env }, timeout: 120000, maxBuffer: 16 << 20 });
}

// What Ardour's plugin manager does on a scan: its scanner over every bundle
// in the folders VST3 hosts search, each result kept in the person's cache.
async function ardourScans(who) {
  for (const folder of [join(who.home, '.vst3'), '/usr/local/lib/vst3', '/usr/lib/vst3']) {
    const bundles = await readdir(folder).catch(() => []);
    for (const bundle of bundles.filter((b) => b.endsWith('.vst3')))
      await asPerson(who, scanner, ['-q', join(folder, bundle)], { LD_LIBRARY_PATH: ardourLibraries });
  }
  const cache = join(who.env.XDG_CACHE_HOME, 'ardour7', 'vst');
  const scanned = {};
  for (const file of (await readdir(cache)).filter((f) => f.endsWith('.v3i'))) {
    const text = await readFile(join(cache, file), 'utf8');
    const bundle = /<VST3Cache [^>]*bundle="([^"]*)"/.exec(text)?.[1];
    const info = /<VST3Info [^>]*name="([^"]*)"[^>]* version="([^"]*)"/.exec(text);
    if (bundle && info) scanned[info[1]] = { bundle, version: info[2] };
  }
  return scanned;
}

test('installed for everyone and only for me, the plugins play in Ardour and come back with its session', { skip }, async () => {
  for (const who of [lab, ana]) assert.equal((await cli(who, ['sign-in', EMAIL], { input: `${PASSWORD}\n` })).code, 0);

  const everyone = await cli(lab, ['install', 'kestrune-summit', 'bolvar-hall']);
  assert.equal(everyone.code, 0, everyone.stderr);
  const mine = await cli(ana, ['install', '--for-me', 'kestrune-press']);
  assert.equal(mine.code, 0, mine.stderr);

  // Ardour trusts a scan only when it is a whole second newer than the module:
  // a person scans later than they install.
  await new Promise((resolve) => setTimeout(resolve, 1100));

  // Ardour's scanner finds each where it was put, with the published version.
  const vst3 = join(ana.home, '.vst3');
  assert.deepEqual(await ardourScans(ana), {
    'Kestrune Summit': { bundle: '/usr/local/lib/vst3/Kestrune Summit.vst3', version: '1.4.2' },
    'Bolvar Hall': { bundle: '/usr/local/lib/vst3/Bolvar Hall.vst3', version: '1.6.0' },
    'Kestrune Press': { bundle: join(vst3, 'Kestrune Press.vst3'), version: '3.2.1' },
  });

  const names = ['Kestrune Summit', 'Bolvar Hall', 'Kestrune Press'];
  const folder = join(ana.home, 'session');
  const { stdout } = await asPerson(ana, ardourLua, [session, folder, ...names]);
  const lines = stdout.trim().split('\n').map((l) => l.split('\t'));
  const facts = (kind) => lines.filter(([k]) => k === kind).map(([, ...rest]) => rest);

  const module = (folder, name) => join(folder, `${name}.vst3`, 'Contents', 'x86_64-linux', `${name}.so`);
  assert.deepEqual(facts('found').sort(), [
    ['Bolvar Hall', module('/usr/local/lib/vst3', 'Bolvar Hall')],
    ['Kestrune Press', module(vst3, 'Kestrune Press')],
    ['Kestrune Summit', module('/usr/local/lib/vst3', 'Kestrune Summit')],
  ]);
  assert.deepEqual(facts('inserted'), names.map((n) => [n, 'true']));
  assert.ok(Number(facts('rolled')[0][0]) > 0, 'the transport played with the plugins on');
  assert.deepEqual(facts('reopened'), names.map((n) => [n, n]));
});
