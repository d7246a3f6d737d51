// The Windows plugins as a person's Windows host finds them, under Wine: the
// Linux account server (on the program's built-in address, in this test's own
// network namespace) publishes the nine Windows builds; they are installed
// into both of Windows' VST3 folders of a fresh Wine prefix (by the Windows
// program's install --all and install --for-me, or by unpacking the archives
// when no program is given); then the tests' Windows host (vst3-scan-host.exe) searches %LOCALAPPDATA%\Programs\Common\VST3
// and C:\Program Files\Common Files\VST3 as Windows hosts do, loads every
// plugin there and runs the probe signals through it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdir, writeFile, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { run, admin, startServer, serverPlugins, seedAccount, api, isolated, scratch } from '../cli/lib.mjs';
import { startWine } from './wine.mjs';

const EMAIL = 'host@kestrune.test';
const PASSWORD = 'seven quiet windows 4';
const windowsPlugins = process.env.KESTRUNE_WINDOWS_PLUGINS;
const scanHost = process.env.KESTRUNE_WINDOWS_SCAN_HOST;
// With the Windows program, the plugins are installed as a person installs
// them; without it, by unpacking the server's archives where it would put them.
const windowsProgram = process.env.KESTRUNE_WINDOWS_PROGRAM;
const skip = !isolated && 'needs root, in private namespaces (the server on the program\'s own address)';

const catalog = [
  ['kestrune-summit', 'Kestrune Summit'], ['kestrune-tilt', 'Kestrune Tilt'], ['kestrune-lane', 'Kestrune Lane'],
  ['kestrune-press', 'Kestrune Press'], ['bolvar-chant', 'Bolvar Chant'], ['bolvar-clamp', 'Bolvar Clamp'],
  ['bolvar-hall', 'Bolvar Hall'], ['bolvar-echo', 'Bolvar Echo'], ['quillon-stack', 'Quillon Stack'],
];
// Everyone's copies in one version each; the person's own, newer, of three.
const machineVersion = (i) => `4.${i}.0`;
const personalIds = ['kestrune-tilt', 'bolvar-hall', 'quillon-stack'];
const personalVersion = (i) => `4.${i}.1-user`;

let root, data, server, wine, token;
let userFolder, machineFolder;

async function publish(id, version) {
  await admin(data, ['--windows-plugins', windowsPlugins, 'publish', id, 'windows', version,
                     '--signing-key', process.env.KESTRUNE_TEST_PUBLISHER_KEY]);
}

/** The account's current Windows archive of the plugin, checked by its digest, unpacked into the folder. */
async function installByUnpacking(id, folder) {
  const answer = await fetch(`${api}/v1/download/${id}/windows`, { headers: { authorization: `Bearer ${token}` } });
  assert.equal(answer.status, 200, id);
  const body = Buffer.from(await answer.arrayBuffer());
  assert.equal(createHash('sha256').update(body).digest('hex'), answer.headers.get('x-sha256'), id);
  const zip = join(root, `${id}.zip`);
  await writeFile(zip, body);
  await mkdir(folder, { recursive: true });
  await run('unzip', ['-q', '-o', zip, '-d', folder]);
  await rm(zip);
}

before(async () => {
  if (!isolated) return;
  await run('ip', ['link', 'set', 'lo', 'up']);
  root = await scratch('kestrune-wine-vst3-');
  data = join(root, 'server');
  await seedAccount(data, EMAIL, PASSWORD, { subscription: true });
  for (const [i, [id]] of catalog.entries()) await publish(id, machineVersion(i));
  server = await startServer(data);
  ({ token } = await serverPlugins(EMAIL, PASSWORD));
  wine = await startWine(root);
  userFolder = await wine.folder('LOCALAPPDATA');
  machineFolder = await wine.folder('ProgramFiles');
  userFolder.vst3 = join(userFolder.unix, 'Programs', 'Common', 'VST3');
  machineFolder.vst3 = join(machineFolder.unix, 'Common Files', 'VST3');
});

after(async () => {
  await wine?.stop();
  await server?.stop();
  if (root) await rm(root, { recursive: true, force: true });
});

test('each Windows module is a DLL of its own exporting the VST3 entry points', { skip: !windowsPlugins && 'no Windows build' }, async () => {
  for (const [id] of catalog) {
    const { stdout } = await run('x86_64-w64-mingw32-objdump', ['-p', join(windowsPlugins, `${id}.dll`)], { maxBuffer: 1 << 26 });
    assert.match(stdout, /Magic\s+020b\s+\(PE32\+\)/, id);
    const exports = [...stdout.matchAll(/^\s+\[\s*\d+\] (\w+)$/gm)].map((m) => m[1]).sort();
    assert.deepEqual(exports, ['ExitDll', 'GetPluginFactory', 'InitDll'], id);
    // Only Windows' own DLLs: no runtime of the compiler that a host's folder would lack.
    const imports = [...stdout.matchAll(/DLL Name: (\S+)/g)].map((m) => m[1].toLowerCase());
    for (const dll of imports) assert.match(dll, /^(kernel32|msvcrt|ole32|user32|advapi32|shell32)\.dll$/, `${id} imports ${dll}`);
  }
});

/** The Windows program's command, as a person types it; answers its output. */
async function program(args, input) {
  const answer = await wine.wine(windowsProgram, args, { input, timeoutMs: 180000 });
  assert.equal(answer.code, 0, `kestrune-access ${args.join(' ')}: ${answer.stdout}${answer.stderr}`);
  return answer;
}

test('the Windows host finds, loads and runs every installed plugin in both folders, the person\'s first', { skip }, async () => {
  if (windowsProgram) {
    // The person's path: everyone's copies through the elevated helper ("runas"),
    // then the person's own, newer, without it.
    await program(['sign-in', EMAIL], `${PASSWORD}\n`);
    await program(['install', '--all']);
    for (const [i, [id]] of catalog.entries()) if (personalIds.includes(id)) await publish(id, personalVersion(i));
    await program(['install', '--for-me', ...personalIds]);
  } else {
    for (const [id] of catalog) await installByUnpacking(id, machineFolder.vst3);
    for (const [i, [id]] of catalog.entries()) {
      if (!personalIds.includes(id)) continue;
      await publish(id, personalVersion(i));
      await installByUnpacking(id, userFolder.vst3);
    }
  }

  const host = await wine.wine(scanHost, [], { timeoutMs: 300000 });
  const lines = host.stdout.split(/\r?\n/).filter(Boolean).map((l) => JSON.parse(l));
  assert.equal(host.code, 0, host.stdout + host.stderr);
  assert.equal(lines.length, catalog.length + personalIds.length, host.stdout);

  const expected = [
    ...catalog.map(([id, name], i) => ({ id, name, i })).filter(({ id }) => personalIds.includes(id))
      .map(({ name, i }) => ({ folder: `${userFolder.windows}\\Programs\\Common\\VST3`, name, version: personalVersion(i) })),
    ...catalog.map(([, name], i) => ({ folder: `${machineFolder.windows}\\Common Files\\VST3`, name, version: machineVersion(i) })),
  ];
  const key = (l) => `${l.folder.toLowerCase()}|${l.name}`;
  const byKey = new Map(lines.map((l) => [key(l), l]));

  for (const want of expected) {
    const seen = byKey.get(key(want));
    assert.ok(seen, `${want.name} in ${want.folder}: ${host.stdout}`);
    assert.equal(seen.error, undefined, `${want.name}: ${seen.error}`);
    assert.equal(seen.version, want.version, `${want.name}: the factory reports the published version`);
    assert.equal(seen.scannedVersion, want.version, `${want.name}: so does the scan`);
    assert.equal(seen.vendor, 'Kestrune Audio');
    assert.equal(seen.uid, seen.expectedUid, `${want.name}: the class id`);
    assert.equal(seen.inputs, 2);
    assert.equal(seen.outputs, 2);
    assert.deepEqual(seen.missed, [], `${want.name}: the probe signals`);
  }

  // The person's own folder is searched first, as Windows hosts do.
  const firstMachine = lines.findIndex((l) => l.folder.toLowerCase().startsWith(machineFolder.windows.toLowerCase()));
  assert.equal(firstMachine, personalIds.length, host.stdout);
});
