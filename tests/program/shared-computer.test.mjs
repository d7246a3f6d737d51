// A shared computer in the real program: an administrator installed a plugin
// for everyone, in an older version; a person who chose "Only for me" gets a
// copy of their own from the plugins screen, and the copy for everyone stays
// as it was. The server answers on the program's built-in address inside a
// network namespace of this test's own, and the machine-wide plugin folders
// are a tmpfs of its own mount namespace (see in-namespaces.sh).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdir, writeFile, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Desktop, startProgram, waitUntil, ocr } from './desktop.mjs';
import { archiveSignature } from './publisher.mjs';

const run = promisify(execFile);
const artifacts = process.env.KESTRUNE_PROGRAM_ARTIFACTS;
const isolated = process.env.KESTRUNE_NAMESPACES === '1';
const probe = process.env.KESTRUNE_TOKEN_PROBE;
const TOKEN = 'session-for-the-shared-computer-test';
const NAME = 'Kestrune Summit';

let desktop;
let server;
let archive;
const requests = [];

const moduleInfo = (version) => `{\n  "Name": "${NAME}",\n  "Version": "${version}"\n}\n`;

async function makeBundle(folder, version) {
  const contents = join(folder, `${NAME}.vst3`, 'Contents');
  await mkdir(join(contents, 'x86_64-linux'), { recursive: true });
  await mkdir(join(contents, 'Resources'), { recursive: true });
  await writeFile(join(contents, 'x86_64-linux', `${NAME}.so`), `library ${version}\n`);
  await writeFile(join(contents, 'Resources', 'moduleinfo.json'), moduleInfo(version));
}

async function makeArchive(folder, version) {
  await makeBundle(folder, version);
  await run('zip', ['-q', '-r', 'archive.zip', `${NAME}.vst3`], { cwd: folder });
  const bytes = await readFile(join(folder, 'archive.zip'));
  return { bytes, digest: createHash('sha256').update(bytes).digest('hex') };
}

function json(res, status, body) {
  res.writeHead(status, { 'content-type': 'application/json', 'access-control-allow-origin': '*',
                          'access-control-allow-headers': 'content-type, accept-language, authorization' });
  res.end(JSON.stringify(body));
}

function serve(req, res) {
  requests.push(`${req.method} ${req.url}`);

  if (req.method === 'OPTIONS') {
    res.writeHead(204, { 'access-control-allow-origin': '*', 'access-control-allow-methods': 'GET, POST, OPTIONS',
                         'access-control-allow-headers': 'content-type, accept-language, authorization' });
    return res.end();
  }

  if (req.url === '/v1/showcase') return json(res, 200, { plugins: [] });
  if (req.headers.authorization !== `Bearer ${TOKEN}`) return json(res, 401, { error: 'unauthorized' });
  if (req.url === '/v1/plugins')
    return json(res, 200, { plugins: [{ id: 'kestrune-summit', name: NAME, description: 'Mastering', version: '1.4.2',
                                        line: 'kestrune', line_name: 'Kestrune', state: 'owned' }] });
  if (req.url === '/v1/account')
    return json(res, 200, { email: 'leo@kestrune.test', subscription: { state: 'none' }, password_changed_at: null, purchases: [] });
  if (req.url === '/v1/download/kestrune-summit/linux') {
    res.writeHead(200, { 'content-type': 'application/zip', 'content-length': archive.bytes.length, 'x-sha256': archive.digest,
                         'x-version': '1.4.2', 'x-signature': archiveSignature('kestrune-summit', '1.4.2', archive.digest) });
    return res.end(archive.bytes);
  }

  return json(res, 404, { error: 'not_found' });
}

before(async () => {
  if (!isolated) return;
  desktop = await Desktop.start();
  archive = await makeArchive(join(desktop.home, 'server'), '1.4.2');
  server = http.createServer(serve);
  await new Promise((resolve, reject) => { server.on('error', reject); server.listen(8787, '127.0.0.1', resolve); });
});

after(async () => {
  server?.closeAllConnections();
  server?.close();
  await desktop?.stop();
});

/** The bright words (button labels) tesseract reads in the window, with their centres on the screen. */
async function words(windowId) {
  const { X: x, Y: y, WIDTH: width, HEIGHT: height } = await desktop.geometry(windowId);
  const file = join(desktop.home, `words-${Date.now()}.png`);
  await run('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '+repage', file], { env: desktop.baseEnv() });
  await run('convert', [file, '-colorspace', 'Gray', '-threshold', '75%', '-negate', '-resize', '200%', file]);
  const stdout = await ocr(file, ['--psm', '11', 'tsv'], desktop.baseEnv());
  return stdout.split('\n').slice(1).map((row) => row.split('\t')).filter((f) => f.length >= 12 && f[11].trim() !== '')
    .map((f) => ({ text: f[11].trim(), x: x + (Number(f[6]) + Number(f[8]) / 2) / 2, y: y + (Number(f[7]) + Number(f[9]) / 2) / 2 }));
}

async function picture(windowId, name) {
  if (!artifacts) return;
  const g = await desktop.geometry(windowId);
  await mkdir(artifacts, { recursive: true });
  await run('import', ['-window', 'root', '-crop', `${g.WIDTH}x${g.HEIGHT}+${g.X}+${g.Y}`, '+repage', join(artifacts, name)],
            { env: desktop.baseEnv() });
}

const versionIn = (folder) => readFile(join(folder, `${NAME}.vst3`, 'Contents', 'Resources', 'moduleinfo.json'), 'utf8')
  .then((text) => text.match(/"Version": "([^"]*)"/)[1], () => null);

test('"Only for me" after an install for everyone: Install for me puts a copy in ~/.vst3 and leaves the one for everyone alone',
     { skip: !isolated && 'needs root for private namespaces' }, async () => {
  await makeBundle('/usr/local/lib/vst3', '1.0.0');

  const env = await desktop.makeUser('leo', { LANGUAGE: 'en' });
  const dataFolder = join(env.XDG_CONFIG_HOME, 'kestrune-access');
  await mkdir(dataFolder, { recursive: true });
  await run(probe, ['set', dataFolder, TOKEN], { env });
  await writeFile(join(dataFolder, 'place'), 'user');

  const child = startProgram(env);
  try {
    const windowId = await desktop.findWindow('Kestrune Access', { pid: child.pid });

    // The only Install on the screen is the person's own line's "Install for me";
    // the copy for everyone is offered only as "Update for everyone…".
    let lastRead = [];
    const button = await waitUntil(async () => {
      lastRead = await words(windowId);
      return lastRead.find((w) => w.text === 'Install');
    }, 90000, 'an Install button').catch(async (error) => {
      await picture(windowId, 'failed-no-install-for-me.png');
      throw new Error(`${error.message}; the screen read ${JSON.stringify(lastRead.map((w) => w.text).join(' '))}`);
    });
    await picture(windowId, 'shared-computer-only-for-me-en.png');

    await run('xdotool', ['mousemove', '--sync', String(Math.round(button.x)), String(Math.round(button.y)), 'click', '1'],
              { env: desktop.baseEnv() });

    await waitUntil(async () => (await versionIn(join(env.HOME, '.vst3'))) === '1.4.2', 60000, 'a copy of the person\'s own');
    assert.equal(await versionIn('/usr/local/lib/vst3'), '1.0.0', 'the copy for everyone is untouched');
    assert.equal(requests.filter((r) => r === 'GET /v1/download/kestrune-summit/linux').length, 1);

    await run('wmctrl', ['-i', '-c', windowId], { env: desktop.baseEnv() });
    assert.equal(await Promise.race([child.exited, new Promise((r) => setTimeout(() => r('still running'), 30000))]), 0);
  } finally {
    child.kill('SIGKILL');
  }
});
