// The real program installs a plugin from a throttled account server: its page
// shows the download's byte counts growing, then the plugin as installed. The
// session comes from the program's own token store; the server answers on the
// program's built-in address inside a network namespace of this test's own, and
// the machine-wide plugin folders are a tmpfs of its own mount namespace (see
// in-namespaces.sh, which starts this file).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { execFile } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdir, writeFile, readFile, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Desktop, startProgram, waitUntil, sleep, ocr } from './desktop.mjs';
import { archiveSignature, manualSignature } from './publisher.mjs';

const run = promisify(execFile);
const artifacts = process.env.KESTRUNE_PROGRAM_ARTIFACTS;
const isolated = process.env.KESTRUNE_NAMESPACES === '1';
const probe = process.env.KESTRUNE_TOKEN_PROBE;
const TOKEN = 'session-for-the-progress-test';
const RATE = 320 << 10;   // bytes a second: an archive of 5 MiB takes about sixteen seconds, time for several reads by OCR under load

let desktop;
let server;
let archive;
const requests = [];

function plugin(id, name, version) {
  return { id, name, description: 'about ' + name, version, line: 'kestrune', line_name: 'Kestrune', state: 'owned' };
}

const PLUGINS = [plugin('kestrune-summit', 'Kestrune Summit', '1.4.2')];

// A plugin archive the elevated helper takes: one bundle whose library is
// random bytes (stored, so the archive is as big as they are).
async function makeArchive(folder) {
  const bundle = join(folder, 'Kestrune Summit.vst3', 'Contents');
  await mkdir(join(bundle, 'x86_64-linux'), { recursive: true });
  await mkdir(join(bundle, 'Resources'), { recursive: true });
  await writeFile(join(bundle, 'x86_64-linux', 'Kestrune Summit.so'), randomBytes(5 << 20));
  await writeFile(join(bundle, 'Resources', 'moduleinfo.json'), '{\n  "Name": "Kestrune Summit",\n  "Version": "1.4.2"\n}\n');
  await run('zip', ['-q', '-r', '-0', 'archive.zip', 'Kestrune Summit.vst3'], { cwd: folder });
  const bytes = await readFile(join(folder, 'archive.zip'));
  return { bytes, digest: createHash('sha256').update(bytes).digest('hex') };
}

function json(res, status, body) {
  res.writeHead(status, { 'content-type': 'application/json', 'access-control-allow-origin': '*',
                          'access-control-allow-headers': 'content-type, accept-language, authorization' });
  res.end(JSON.stringify(body));
}

// The account server at the program's built-in address, enough for a signed-in
// start and one download sent at a fixed rate.
function serve(req, res) {
  requests.push(`${req.method} ${req.url}`);

  if (req.method === 'OPTIONS') {
    res.writeHead(204, { 'access-control-allow-origin': '*', 'access-control-allow-methods': 'GET, POST, OPTIONS',
                         'access-control-allow-headers': 'content-type, accept-language, authorization' });
    return res.end();
  }

  if (req.url === '/v1/showcase') return json(res, 200, { plugins: [] });
  if (req.headers.authorization !== `Bearer ${TOKEN}`) return json(res, 401, { error: 'unauthorized' });
  if (req.url === '/v1/plugins') return json(res, 200, { plugins: PLUGINS });
  if (req.url === '/v1/account')
    return json(res, 200, { email: 'ana@kestrune.test', subscription: { state: 'none' }, password_changed_at: null, purchases: [] });

  if (req.url === '/v1/manual/kestrune') {
    const manual = '%PDF-1.4 the manual\n';
    res.writeHead(200, { 'content-type': 'application/pdf',
                         'x-signature': manualSignature('kestrune', createHash('sha256').update(manual).digest('hex')) });
    return res.end(manual);
  }

  if (req.url === '/v1/download/kestrune-summit/linux') {
    res.writeHead(200, { 'content-type': 'application/zip', 'content-length': archive.bytes.length, 'x-sha256': archive.digest,
                         'x-version': '1.4.2', 'x-signature': archiveSignature('kestrune-summit', '1.4.2', archive.digest) });
    const slice = RATE / 20;
    let sent = 0;
    const next = () => {
      if (sent >= archive.bytes.length) return res.end();
      res.write(archive.bytes.subarray(sent, sent + slice));
      sent += slice;
      setTimeout(next, 50);
    };
    return next();
  }

  return json(res, 404, { error: 'not_found' });
}

before(async () => {
  if (!isolated) return;
  desktop = await Desktop.start();
  archive = await makeArchive(desktop.home);
  server = http.createServer(serve);
  await new Promise((resolve, reject) => { server.on('error', reject); server.listen(8787, '127.0.0.1', resolve); });
});

after(async () => {
  server?.closeAllConnections();
  server?.close();
  await desktop?.stop();
});

/** The bright words (headings, button labels) tesseract reads in the window,
    with their centres on the screen. The window's place is read each time: the
    window manager may still move it after it first shows. */
async function words(windowId) {
  const { X: x, Y: y, WIDTH: width, HEIGHT: height } = await desktop.geometry(windowId);
  const file = join(desktop.home, `words-${Date.now()}.png`);
  await run('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '+repage', file], { env: desktop.baseEnv() });
  await run('convert', [file, '-colorspace', 'Gray', '-threshold', '75%', '-negate', '-resize', '200%', file]);
  const stdout = await ocr(file, ['--psm', '11', 'tsv'], desktop.baseEnv());
  return stdout.split('\n').slice(1).map((row) => row.split('\t')).filter((f) => f.length >= 12 && f[11].trim() !== '')
    .map((f) => ({ text: f[11].trim(), x: x + (Number(f[6]) + Number(f[8]) / 2) / 2, y: y + (Number(f[7]) + Number(f[9]) / 2) / 2 }));
}

/** All the text read in the window. */
async function windowText(windowId) {
  const g = await desktop.geometry(windowId);
  return desktop.readText(g.X, g.Y, g.WIDTH, g.HEIGHT);
}

/** Keeps a picture of the window among the test artifacts, when there is a place for them. */
async function picture(windowId, name) {
  if (!artifacts) return;
  const g = await desktop.geometry(windowId);
  await mkdir(artifacts, { recursive: true });
  await run('import', ['-window', 'root', '-crop', `${g.WIDTH}x${g.HEIGHT}+${g.X}+${g.Y}`, '+repage', join(artifacts, name)],
            { env: desktop.baseEnv() });
}

// Megabytes as the page writes them, e.g. "1.2 MB" or "1,2 MB", to bytes.
function bytesOf(amount, unit) {
  const value = Number(amount.replace(',', '.'));
  return value * ({ B: 1, KB: 1e3, MB: 1e6, GB: 1e9 }[unit.toUpperCase()] ?? NaN);
}

test('the page shows the download growing, then the plugin installed, then where the manual is', { skip: !isolated && 'needs root for private namespaces' }, async (t) => {
  // The desktop's opener knows no program for PDF files (xdg-open's exit 3).
  const bin = join(desktop.home, 'bin');
  const opened = join(desktop.home, 'opened');
  await mkdir(bin, { recursive: true });
  await writeFile(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s' "$1" > '${opened}'\nexit 3\n`, { mode: 0o755 });

  const env = await desktop.makeUser('installer', { LANGUAGE: 'en', PATH: `${bin}:${process.env.PATH}` });
  const dataFolder = join(env.XDG_CONFIG_HOME, 'kestrune-access');
  await mkdir(dataFolder, { recursive: true });
  await run(probe, ['set', dataFolder, TOKEN], { env });

  const child = startProgram(env);
  let windowId;
  try {
    windowId = await desktop.findWindow('Kestrune Access', { pid: child.pid });

    // The signed-in start lists the plugin as not installed, with its button.
    let lastRead = [];
    const button = await waitUntil(async () => {
      lastRead = await words(windowId);
      return lastRead.find((w) => w.text === 'Install');
    }, 90000, 'an Install button').catch(async (error) => {
      await picture(windowId, 'failed-no-install-button.png');
      throw new Error(`${error.message}; the screen read ${JSON.stringify(lastRead.map((w) => w.text).join(' '))}`);
    });

    await run('xdotool', ['mousemove', '--sync', String(Math.round(button.x)), String(Math.round(button.y)), 'click', '1'],
              { env: desktop.baseEnv() });

    // While the archive comes in (about sixteen seconds), the byte count grows.
    const counts = [];
    const deadline = Date.now() + 60000;
    let text = '';
    while (Date.now() < deadline) {
      text = await windowText(windowId);
      const match = text.match(/Downloading, ([\d.,]+) ?(B|KB|MB|GB) of ([\d.,]+) ?(B|KB|MB|GB)/i);
      if (match) {
        counts.push({ received: bytesOf(match[1], match[2]), total: bytesOf(match[3], match[4]) });
        if (counts.length === 2) await picture(windowId, 'install-downloading-en.png');
      }
      else if (counts.length > 0) break;
      await sleep(300);
    }

    t.diagnostic(`byte counts read on the screen: ${counts.map((c) => c.received).join(', ')} of ${archive.bytes.length}`);
    assert.ok(counts.length >= 2, `read the download's progress at least twice; last read ${JSON.stringify(text)}`);
    for (let i = 1; i < counts.length; ++i)
      assert.ok(counts[i].received >= counts[i - 1].received, `counts grow: ${JSON.stringify(counts)}`);
    assert.ok(counts[counts.length - 1].received > counts[0].received, `counts grow: ${JSON.stringify(counts)}`);
    assert.ok(Math.abs(counts[0].total - archive.bytes.length) < 0.1e6, `the total is the archive's size: ${JSON.stringify(counts)}`);

    // The job ends with the plugin in place, and the row says so.
    // Read from the row's status alone: the whole window's lines mix the row's
    // grey texts, which the reader sometimes reads as one garbled line.
    const status = async () => {
      const g = await desktop.geometry(windowId);
      return desktop.readText(g.X + 560, g.Y + 120, 420, 70);
    };
    await waitUntil(async () => /Installed, 1\.4\.2/.test(await status()), 30000,
                    'the row to say the plugin is installed');
    assert.deepEqual(await readdir('/usr/local/lib/vst3'), ['Kestrune Summit.vst3']);
    assert.equal(requests.filter((r) => r === 'GET /v1/download/kestrune-summit/linux').length, 1);

    // No program opens the manual: the page says where its file is.
    const open = await waitUntil(async () => (await words(windowId)).find((w) => w.text === 'Open'),
                                 20000, 'an Open manual button');
    await run('xdotool', ['mousemove', '--sync', String(Math.round(open.x)), String(Math.round(open.y)), 'click', '1'],
              { env: desktop.baseEnv() });
    const manual = join(dataFolder, 'manuals', 'Manual Kestrune.pdf');
    await waitUntil(async () => (await readFile(opened, 'utf8').catch(() => '')) === manual, 20000, 'the opener to be asked');
    let notice = '';
    await waitUntil(async () => {
      notice = (await windowText(windowId)).replace(/\s+/g, ' ');
      return /no program for PDF files/.test(notice) && /Manual Kestrune\.pdf/.test(notice);
    }, 20000, 'the notice with the manual\'s file').catch((error) => {
      throw new Error(`${error.message}; the screen read ${JSON.stringify(notice)}`);
    });
    await picture(windowId, 'manual-not-opened-en.png');

    await run('wmctrl', ['-i', '-c', windowId], { env: desktop.baseEnv() });
    assert.equal(await Promise.race([child.exited, sleep(30000).then(() => 'still running')]), 0);
  } finally {
    child.kill('SIGKILL');
  }
});
