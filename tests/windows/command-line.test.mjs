// The Windows program's command line under Wine against the real (Linux)
// account server on 127.0.0.1, in this test's own network and mount
// namespaces: sign-in, list --json, install --all through the "runas" helper
// into C:\Program Files\Common Files\VST3, update --all after a new publish,
// remove, --for-me into %LOCALAPPDATA%\Programs\Common\VST3, a stalled download
// resumed with a Range request, Ctrl-C; every build is signed, and one signed by
// another key, or changed with its digest made to match, is refused by the job and
// by the helper. The Wine prefix lives in a temporary folder with a wineserver of
// its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { mkdtemp, mkdir, writeFile, readFile, readdir, rm, stat } from 'node:fs/promises';
import { randomBytes, createHash } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import http from 'node:http';
import readline from 'node:readline';
import { archiveSignature } from '../program/publisher.mjs';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const program = process.env.KESTRUNE_WINDOWS_PROGRAM;
const serverBin = process.env.KESTRUNE_ACCOUNT_SERVER_BIN;
const isolated = process.getuid() === 0 && process.env.KESTRUNE_NAMESPACES === '1';
const skip = !isolated && 'needs root, in private network and mount namespaces';

const EMAIL = 'ana@kestrune.test';
const PASSWORD = 'quiet river stone 42';
const OWNED = { 'kestrune-summit': 'Kestrune Summit', 'bolvar-hall': 'Bolvar Hall', 'kestrune-press': 'Kestrune Press' };
const SERVER_PORT = 18787;

let root, data, server, proxy, session, prefix;

// The program talks to its built-in address, 127.0.0.1:8787; a proxy there
// passes everything to the server and can stall one download half-way.
const seen = [];
let stallNext = null;

function startProxy() {
  return new Promise((resolve) => {
    const held = [];
    const p = http.createServer((req, res) => {
      seen.push({ path: req.url, range: req.headers.range });
      const upstream = http.request({ host: '127.0.0.1', port: SERVER_PORT, path: req.url, method: req.method, headers: req.headers }, (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        if (stallNext && req.url.startsWith(`/v1/download/${stallNext}/`) && !req.headers.range) {
          stallNext = null;
          let sent = 0;
          answer.on('data', (chunk) => {
            if (sent < 1 << 20) { res.write(chunk); sent += chunk.length; } else { answer.pause(); held.push(res); }
          });
          return;
        }
        answer.pipe(res);
      });
      req.pipe(upstream);
    });
    p.listen(8787, '127.0.0.1', () => resolve({ close: () => { held.forEach((r) => r.destroy()); p.close(); } }));
  });
}

async function admin(args, input = '') {
  return new Promise((resolve, reject) => {
    const child = execFile(serverBin, ['admin', '--data', data, ...args], { timeout: 60000 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`admin ${args.join(' ')}: ${stderr || error.message}`));
      else resolve(stdout);
    });
    child.stdin.end(input);
  });
}

// A Windows bundle as the plugins ship: Name.vst3\Contents\x86_64-win\Name.vst3
// and Contents\Resources\moduleinfo.json; the module is a stand-in here.
async function makeArchive(id, version, moduleBytes = 64 << 10) {
  const name = OWNED[id];
  const folder = await mkdtemp(join(root, 'archive-'));
  const bundle = join(folder, `${name}.vst3`, 'Contents');
  await mkdir(join(bundle, 'x86_64-win'), { recursive: true });
  await mkdir(join(bundle, 'Resources'), { recursive: true });
  await writeFile(join(bundle, 'x86_64-win', `${name}.vst3`), randomBytes(moduleBytes));
  await writeFile(join(bundle, 'Resources', 'moduleinfo.json'), `{\n  "Name": "${name}",\n  "Version": "${version}"\n}\n`);
  await run('zip', ['-qr', join(folder, 'a.zip'), `${name}.vst3`], { cwd: folder });
  return join(folder, 'a.zip');
}

// Signed with the build tree's test key, which the program trusts, unless another is named.
async function publish(id, version, moduleBytes = 64 << 10, key = process.env.KESTRUNE_TEST_PUBLISHER_KEY) {
  await admin(['publish', id, 'windows', version, '--archive', await makeArchive(id, version, moduleBytes), '--signing-key', key]);
}

// Runs kestrune-access.exe ARGS under Wine; answers { code, stdout, stderr }.
function cli(args, { input = '', onStderr } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(join(here, 'wine-run.sh'), [session, program, ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
    let stdout = '', stderr = '';
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`${args.join(' ')} did not end: ${stderr}`)); }, 180000);
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; onStderr?.(String(d), child); });
    child.on('close', (code) => { clearTimeout(timer); resolve({ code, stdout, stderr }); });
    child.stdin.end(input);
  });
}

const systemFolder = () => join(prefix, 'drive_c', 'Program Files', 'Common Files', 'VST3');
const userFolder = () => join(prefix, 'drive_c', 'users', 'root', 'AppData', 'Local', 'Programs', 'Common', 'VST3');

async function versionIn(folder, name) {
  try {
    const text = await readFile(join(folder, `${name}.vst3`, 'Contents', 'Resources', 'moduleinfo.json'), 'utf8');
    return /"Version"\s*:\s*"([^"]*)"/.exec(text)?.[1];
  } catch { return undefined; }
}

async function listing(folder) {
  try { return (await readdir(folder)).sort(); } catch { return []; }
}

before(async () => {
  if (!isolated) return;
  await run('ip', ['link', 'set', 'lo', 'up']);
  root = await mkdtemp(join(tmpdir(), 'kestrune-windows-cli-'));
  data = join(root, 'server');
  await admin(['create-account', EMAIL, '--password-stdin'], PASSWORD);
  for (const id of Object.keys(OWNED)) await admin(['purchase', EMAIL, id]);
  await publish('kestrune-summit', '1.4.2');
  await publish('bolvar-hall', '1.6.0');
  await publish('kestrune-press', '3.2.1', 4 << 20);

  server = spawn(serverBin, ['serve', '--data', data, '--listen', '127.0.0.1', '--port', String(SERVER_PORT), '--no-demo'],
                 { stdio: ['ignore', 'pipe', 'pipe'] });
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the account server did not start')), 30000);
    readline.createInterface({ input: server.stdout }).on('line', (line) => {
      if (line.startsWith('listening on')) { clearTimeout(timer); resolve(); }
    });
  });
  proxy = await startProxy();

  session = join(root, 'wine-session');
  await run(join(here, 'wine-session.sh'), ['start', session], { timeout: 120000 });
  prefix = /WINEPREFIX=(.*)/.exec(await readFile(session, 'utf8'))[1].trim();
});

after(async () => {
  if (session) await run(join(here, 'wine-session.sh'), ['stop', session]).catch(() => {});
  proxy?.close();
  server?.kill('SIGTERM');
  if (root) await rm(root, { recursive: true, force: true });
});

test('signed out, list says so and exits 3', { skip }, async () => {
  const r = await cli(['list']);
  assert.equal(r.code, 3, r.stderr);
  assert.match(r.stderr, /Not signed in/);
});

test('sign-in reads the password from standard input; a wrong one exits 1', { skip }, async () => {
  const wrong = await cli(['sign-in', EMAIL], { input: 'not the password\n' });
  assert.deepEqual([wrong.code, wrong.stdout, wrong.stderr.trim()], [1, '', 'Incorrect email or password.']);

  const right = await cli(['sign-in', EMAIL], { input: `${PASSWORD}\n` });
  assert.equal(right.code, 0, right.stderr);

  // The session file holds the protected blob, not the token.
  const sealed = await readFile(join(prefix, 'drive_c', 'users', 'root', 'AppData', 'Roaming', 'Kestrune Audio', 'session'));
  assert.ok(sealed.length > 32);
  assert.ok(!sealed.toString('latin1').includes('kat_'));
});

test('list --json is one line with the account\'s plugins', { skip }, async () => {
  const r = await cli(['list', '--json']);
  assert.equal(r.code, 0, r.stderr);
  assert.equal(r.stdout.trim().split('\n').length, 1);
  const ids = JSON.parse(r.stdout).filter((p) => p.owned ?? true).map((p) => p.id);
  for (const id of Object.keys(OWNED)) assert.ok(ids.includes(id), `${id} in ${r.stdout}`);
});

test('install --all goes to Common Files\\VST3 through the elevated helper', { skip }, async () => {
  const r = await cli(['install', '--all']);
  assert.equal(r.code, 0, r.stderr);
  assert.equal(await versionIn(systemFolder(), 'Kestrune Summit'), '1.4.2');
  assert.equal(await versionIn(systemFolder(), 'Bolvar Hall'), '1.6.0');
  assert.equal(await versionIn(systemFolder(), 'Kestrune Press'), '3.2.1');
  assert.deepEqual(await listing(userFolder()), [], 'nothing for the person alone');
  assert.deepEqual(await listing(join(prefix, 'drive_c', 'users', 'root', 'AppData', 'Roaming', 'Kestrune Audio', 'downloads')), []);
});

test('update --all after a new publish; a stalled download resumes with Range', { skip }, async () => {
  await publish('kestrune-press', '3.3.0', 4 << 20);
  stallNext = 'kestrune-press';
  const from = seen.length;
  const r = await cli(['update', '--all']);
  assert.equal(r.code, 0, r.stderr);
  assert.equal(await versionIn(systemFolder(), 'Kestrune Press'), '3.3.0');
  const downloads = seen.slice(from).filter((s) => s.path.startsWith('/v1/download/kestrune-press/'));
  assert.equal(downloads.length, 2, JSON.stringify(downloads));
  assert.match(downloads[1].range ?? '', /^bytes=[1-9][0-9]*-$/);
});

test('back puts the version the update replaced in place again, and keeps the newer one', { skip }, async () => {
  const r = await cli(['back', 'kestrune-press']);
  assert.equal(r.code, 0, r.stderr);
  assert.equal(await versionIn(systemFolder(), 'Kestrune Press'), '3.2.1');
  assert.equal(await versionIn(join(prefix, 'drive_c', 'ProgramData', 'Kestrune Audio', 'previous'), 'Kestrune Press'), '3.3.0');
});

// Several items of one job make the person's folders (none exist yet) side by side.
test('--for-me installs into the person\'s own VST3 folder, and remove takes it away', { skip }, async () => {
  const r = await cli(['install', '--for-me', 'kestrune-summit', 'bolvar-hall', 'kestrune-press']);
  assert.equal(r.code, 0, r.stderr);
  assert.equal(await versionIn(userFolder(), 'Kestrune Summit'), '1.4.2');
  assert.equal(await versionIn(userFolder(), 'Bolvar Hall'), '1.6.0');
  assert.equal(await versionIn(userFolder(), 'Kestrune Press'), '3.3.0');

  const removed = await cli(['remove', '--for-me', 'kestrune-summit', 'bolvar-hall', 'kestrune-press']);
  assert.equal(removed.code, 0, removed.stderr);
  assert.deepEqual(await listing(userFolder()), []);
  assert.equal(await versionIn(systemFolder(), 'Kestrune Summit'), '1.4.2', 'the copy for everyone stays');
});

test('a build signed by another key is refused with its text, by the job and for the person alone; nothing is written', { skip }, async () => {
  // Whoever holds the server but not the publisher's key.
  const stranger = join(root, 'stranger.key');
  await run(serverBin, ['admin', 'make-key', stranger]);
  await publish('bolvar-hall', '1.6.5', 64 << 10, stranger);
  const downloads = join(prefix, 'drive_c', 'users', 'root', 'AppData', 'Roaming', 'Kestrune Audio', 'downloads');
  for (const args of [['install', 'bolvar-hall'], ['update', '--all'], ['install', '--for-me', 'bolvar-hall']]) {
    const r = await cli(args);
    assert.equal(r.code, 1, `${args.join(' ')}: ${r.stderr}`);
    assert.match(r.stderr, /^Bolvar Hall: This download is not from Kestrune Audio: its signature does not match\. Nothing was installed\.\r?$/m);
  }
  assert.equal(await versionIn(systemFolder(), 'Bolvar Hall'), '1.6.0');
  assert.equal(await versionIn(userFolder(), 'Bolvar Hall'), undefined);
  assert.deepEqual(await listing(downloads), []);
});

// The elevated helper fed its requests directly, as a caller that skipped the
// job's check would: it checks the signature against its own copy's digest.
test('the helper refuses a changed archive whose digest matches, and installs the publisher\'s own', { skip }, async () => {
  const good = await makeArchive('bolvar-hall', '1.8.0');
  const bytes = await readFile(good);
  const tampered = join(dirname(good), 'tampered.zip');
  await writeFile(tampered, Buffer.from(bytes.map((b, i) => (i === bytes.length >> 1 ? b ^ 0x55 : b))));
  const digest = async (file) => createHash('sha256').update(await readFile(file)).digest('hex');
  const signature = archiveSignature('bolvar-hall', '1.8.0', await digest(good), 'windows');
  const request = async (index, zip, sign = signature) => JSON.stringify({
    index, op: 'install', id: 'bolvar-hall', zip: `Z:${zip.replaceAll('/', '\\')}`, sha256: await digest(zip), version: '1.8.0', signature: sign,
  }) + '\n';

  let r = await cli(['--install-system', '-'], {
    input: (await request(0, tampered)) + (await request(1, good, archiveSignature('bolvar-hall', '1.8.0', await digest(good), 'linux'))) });
  assert.equal(r.code, 1, r.stderr);
  assert.deepEqual(r.stdout.trim().split(/\r?\n/).slice(1).sort(),
                   ['{"index": 0, "error": "not_from_publisher"}', '{"index": 1, "error": "not_from_publisher"}']);
  assert.equal(await versionIn(systemFolder(), 'Bolvar Hall'), '1.6.0');

  r = await cli(['--install-system', '-'], { input: await request(2, good) });
  assert.equal(r.code, 0, r.stderr);
  assert.deepEqual(r.stdout.trim().split(/\r?\n/).slice(1), ['{"index": 2, "error": ""}']);
  assert.equal(await versionIn(systemFolder(), 'Bolvar Hall'), '1.8.0');
});

// Wine hands a program no console control event: neither SIGINT to the wine
// process nor GenerateConsoleCtrlEvent from a process on the same console
// reaches SetConsoleCtrlHandler (measured with a probe of its own), so Ctrl-C
// can be shown only on Windows itself.
test('Ctrl-C during a download stops the job with 130, nothing half written',
     { skip: skip || 'Wine delivers no console control event to the program' }, async () => {
  await publish('bolvar-hall', '1.7.0', 4 << 20);
  stallNext = 'bolvar-hall';
  const r = await cli(['install', '--for-me', 'bolvar-hall'], {
    onStderr: (text, child) => { if (/Downloading/.test(text)) setTimeout(() => child.kill('SIGINT'), 500); },
  });
  assert.equal(r.code, 130, r.stderr);
  assert.match(r.stderr, /Stopped\./);
  assert.equal(await versionIn(userFolder(), 'Bolvar Hall'), undefined);
});
