// Start-up figures of the real program beside the smallest WebKitGTK program
// showing the same page (minimal-webkit.c, with the program's web view
// settings) and `chromium --app` on it, under Xvfb + openbox, with the local
// account server running: time from exec to the first drawn screen (the
// sign-in view's showcase picture on screen), the total PSS of all processes
// after load and their number, and for the program the time to the page's
// first native call (config, which reads the language file). The three are run
// interleaved, each with a fresh profile; medians, ranges and the ratios of the
// program to each of the others close.
//
// Usage: node bench/startup/run.mjs [runs]   (after scripts/build.sh; as root
// it runs in a private network namespace, where the account server takes the
// build's own address; otherwise the server must be free to listen there).
// KESTRUNE_PROGRAM runs another build of the program, KESTRUNE_BENCH_TRACE=1
// prints each process's PSS, KESTRUNE_BENCH_SHOTS=DIR keeps a screenshot of
// every settled screen.
import { spawn, spawnSync, execFile } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdir, mkdtemp, writeFile, readFile, rm, open } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, dirname, extname, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { Desktop, childrenOf, isRunning, sleep, waitUntil } from '../../tests/program/desktop.mjs';

const here = fileURLToPath(import.meta.url);
const root = join(dirname(here), '..', '..');
const build = process.env.KESTRUNE_BUILD ?? join(root, 'build');

// Root can have a loopback of its own: nothing else on the machine is in the way.
if (!process.env.KESTRUNE_BENCH_PRIVATE_NET && process.getuid?.() === 0) {
  const result = spawnSync('unshare', ['--net', '--', 'sh', '-c', 'ip link set lo up && exec "$@"', 'sh', process.execPath, here, ...process.argv.slice(2)],
                           { stdio: 'inherit', env: { ...process.env, KESTRUNE_BENCH_PRIVATE_NET: '1' } });
  process.exit(result.status ?? 1);
}

const run = promisify(execFile);
const program = process.env.KESTRUNE_PROGRAM ?? join(build, 'kestrune-access');
const serverBin = process.env.KESTRUNE_ACCOUNT_SERVER_BIN ?? join(build, 'server', 'kestrune-account-server');
const waitForPixel = process.env.KESTRUNE_WAIT_FOR_PIXEL ?? join(build, 'bench', 'startup', 'wait-for-pixel');
const minimalWebKit = process.env.KESTRUNE_MINIMAL_WEBKIT ?? join(build, 'bench', 'startup', 'minimal-webkit');
const chromium = process.env.KESTRUNE_CHROMIUM ?? '/usr/bin/chromium';
const webRoot = join(build, 'web');
const runs = Number(process.argv[2] ?? 11);
const trace = !!process.env.KESTRUNE_BENCH_TRACE;

// The program talks to the account server fixed in its build.
async function buildServerAddress() {
  const cache = await readFile(join(build, 'CMakeCache.txt'), 'utf8').catch(() => '');
  const match = cache.match(/^KESTRUNE_ACCOUNT_SERVER:STRING=(.*)$/m);
  return new URL(match ? match[1] : 'http://127.0.0.1:8787');
}

async function startAccountServer(data) {
  const address = await buildServerAddress();
  if (address.protocol !== 'http:' || address.hostname !== '127.0.0.1')
    throw new Error(`the build talks to ${address}; the benchmark needs a build for http://127.0.0.1:PORT`);
  const server = spawn(serverBin, ['serve', '--data', data, '--port', address.port || '80'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  server.stdout.on('data', (chunk) => { output += chunk; });
  server.stderr.on('data', (chunk) => { output += chunk; });
  await waitUntil(() => output.includes('listening on') || server.exitCode !== null, 15000, 'the account server');
  if (server.exitCode !== null) throw new Error(`the account server did not start: ${output}`);
  return server;
}

// The staged page over plain HTTP on loopback, for chromium.
const types = { '.html': 'text/html; charset=utf-8', '.css': 'text/css', '.js': 'text/javascript',
                '.svg': 'image/svg+xml', '.jpg': 'image/jpeg', '.png': 'image/png', '.webp': 'image/webp', '.woff2': 'font/woff2' };

async function startPageServer() {
  const server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    try {
      const body = await readFile(join(webRoot, path === '/' ? 'index.html' : path));
      response.writeHead(200, { 'Content-Type': types[extname(path)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return server;
}

const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor(values.length / 2)];

async function pssKiB(pid) {
  try {
    const text = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(text.match(/^Pss:\s+(\d+)/m)[1]);
  } catch { return 0; }
}

// The pages that a set of processes has in memory, each counted once: what
// their total PSS is when no process outside the set maps the same files (on a
// busy machine other programs running WebKit or chromium lower PSS by sharing).
async function distinctMiB(pids) {
  const frames = new Set();
  for (const pid of pids) {
    let maps, pagemap;
    try {
      maps = await readFile(`/proc/${pid}/smaps`, 'utf8');
      pagemap = await open(`/proc/${pid}/pagemap`, 'r');
    } catch { continue; }
    try {
      let range = null;
      for (const line of maps.split('\n')) {
        const head = line.match(/^([0-9a-f]+)-([0-9a-f]+) /);
        if (head) { range = [parseInt(head[1], 16), parseInt(head[2], 16)]; continue; }
        const rss = line.match(/^Rss:\s+(\d+)/);
        if (!rss || Number(rss[1]) === 0 || !range) continue;
        const first = range[0] / 4096, count = (range[1] - range[0]) / 4096;
        const buffer = Buffer.alloc(count * 8);
        await pagemap.read(buffer, 0, buffer.length, first * 8);
        for (let i = 0; i < count; i++) {
          const entry = buffer.readBigUInt64LE(i * 8);
          if (entry >> 63n) frames.add(Number(entry & ((1n << 55n) - 1n)));
        }
      }
    } finally { await pagemap.close(); }
  }
  return frames.has(0) ? null : frames.size * 4096 / 1048576;
}

// 1920 x 1080 screen, both windows 1280 x 762 and centred: the showcase area
// covers (1300, 500). Drawn means none of the grounds shown before the page
// paints: the bare screen (black), the page's and the web view's background,
// the GTK host's ground (dark, or light in a stock theme) and a blank page.
const grounds = ['000000', '0f0f10', 'ffffff', 'f6f5f4', '353535'];
const windowSize = { width: 1280, height: 762 };

async function measure(desktop, start) {
  const drawn = run(waitForPixel, ['1300', '500', '60000', ...grounds], { env: desktop.baseEnv() });
  await sleep(100);
  // Timed from the spawn itself: a starter's own preparation is not start-up.
  const { child, started, firstCall, stop } = await start();
  const { stdout } = await drawn;
  const [drawnText, drawnColour] = stdout.trim().split(' ');
  if (trace) console.error('first drawn colour', drawnColour);
  const drawnAt = Number(drawnText) - started;

  // Settled: the page's pictures and fonts are in and the processes idle.
  await sleep(3000);
  if (process.env.KESTRUNE_BENCH_SHOTS) await desktop.screenshot(join(process.env.KESTRUNE_BENCH_SHOTS, `${Date.now()}.png`));
  const processes = [{ pid: child.pid }, ...(await childrenOf(child.pid))];
  let pss = 0;
  for (const p of processes) pss += await pssKiB(p.pid);
  if (trace) for (const p of processes) console.error(`  ${p.pid} ${((await pssKiB(p.pid)) / 1024).toFixed(1)} MiB ${p.args ?? ''}`.slice(0, 160));
  const distinct = await distinctMiB(processes.map((p) => p.pid));
  const firstCallAt = firstCall ? (await firstCall) - started : null;
  await stop();
  // The next start meets a machine with none of this one's processes still ending.
  const anyLeft = async () => (await Promise.all(processes.map((p) => isRunning(p.pid)))).some(Boolean);
  await waitUntil(async () => !(await anyLeft()), 15000, 'the processes of the last start to end').catch(() => {});
  await sleep(500);
  return { drawn: drawnAt, pss: pss / 1024, distinct, processes: processes.length, firstCall: firstCallAt };
}

function programStarter(desktop, name) {
  return async () => {
    // KESTRUNE_BENCH_PROGRAM_ENV="NAME=VALUE ..." tries the program in another environment.
    const extra = Object.fromEntries((process.env.KESTRUNE_BENCH_PROGRAM_ENV ?? '').split(/\s+/).filter(Boolean)
                                       .map((pair) => [pair.slice(0, pair.indexOf('=')), pair.slice(pair.indexOf('=') + 1)]));
    const env = await desktop.makeUser(name, extra);
    const dataFolder = join(env.XDG_CONFIG_HOME, 'kestrune-access');
    await mkdir(dataFolder, { recursive: true });
    await writeFile(join(dataFolder, 'language'), 'en');

    // The first open of the language file is the page's config call.
    const watcher = spawn('inotifywait', ['-m', '-q', '-e', 'open', '--format', '%e', join(dataFolder, 'language')], { stdio: ['ignore', 'pipe', 'ignore'] });
    await sleep(300);
    const firstCall = new Promise((resolve) => watcher.stdout.once('data', () => resolve(Date.now())));

    const started = Date.now();
    const child = spawn(program, [], { env, stdio: 'ignore' });
    const exited = new Promise((resolve) => child.on('exit', resolve));
    const stop = async () => {
      watcher.kill();
      const windowId = await desktop.findWindow('Kestrune Access', { pid: child.pid }).catch(() => null);
      if (windowId) await run('wmctrl', ['-i', '-c', windowId], { env: desktop.baseEnv() }).catch(() => {});
      await Promise.race([exited, sleep(10000).then(() => child.kill('SIGKILL'))]);
    };
    return { child, started, firstCall: Promise.race([firstCall, sleep(60000).then(() => null)]), stop };
  };
}

function chromiumStarter(desktop, name, pageAddress) {
  return async () => {
    const env = await desktop.makeUser(name);
    const x = (1920 - windowSize.width) / 2, y = (1080 - windowSize.height) / 2;
    // As root chromium runs only without its sandbox, as Electron programs often
    // do; --test-type keeps the warning bar about it from shrinking the page.
    const started = Date.now();
    const child = spawn(chromium, [`--app=${pageAddress}`, `--user-data-dir=${join(env.HOME, 'chromium')}`,
                                   `--window-size=${windowSize.width},${windowSize.height}`, `--window-position=${x},${y}`,
                                   '--no-first-run', '--no-default-browser-check', '--password-store=basic',
                                   ...(process.getuid?.() === 0 ? ['--no-sandbox', '--test-type'] : [])],
                        { env, stdio: 'ignore', detached: true });
    const exited = new Promise((resolve) => child.on('exit', resolve));
    const stop = async () => {
      try { process.kill(-child.pid, 'SIGTERM'); } catch {}
      await Promise.race([exited, sleep(10000).then(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch {} })]);
    };
    return { child, started, firstCall: null, stop };
  };
}

// The page's engine alone, with nothing of the program's around it.
function minimalStarter(desktop, name, pageAddress) {
  return async () => {
    const env = await desktop.makeUser(name);
    const started = Date.now();
    const child = spawn(minimalWebKit, [pageAddress], { env, stdio: 'ignore', detached: true });
    const exited = new Promise((resolve) => child.on('exit', resolve));
    const stop = async () => {
      try { process.kill(-child.pid, 'SIGTERM'); } catch {}
      await Promise.race([exited, sleep(10000).then(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch {} })]);
    };
    return { child, started, firstCall: null, stop };
  };
}

function summary(label, values, unit, digits = 0) {
  const s = sorted(values);
  return `${label} ${median(values).toFixed(digits)}${unit ? ` ${unit}` : ''} (${s[0].toFixed(digits)}-${s[s.length - 1].toFixed(digits)})`;
}

const scratch = await mkdtemp(join(tmpdir(), 'kestrune-bench-startup-'));
const accountServer = await startAccountServer(join(scratch, 'server'));
const pageServer = await startPageServer();
const pageAddress = `http://127.0.0.1:${pageServer.address().port}/index.html?lang=en`;
const desktop = await Desktop.start();
const kinds = ['program', 'minimal', 'chromium'];
const results = { program: [], minimal: [], chromium: [] };

try {
  for (let i = 0; i < runs; i++) {
    // Turn which goes first, so none always meets a warmer machine.
    const order = [...kinds.slice(i % 3), ...kinds.slice(0, i % 3)];
    for (const which of order) {
      const start = which === 'program' ? programStarter(desktop, `program${i}`)
                  : which === 'minimal' ? minimalStarter(desktop, `minimal${i}`, pageAddress)
                  : chromiumStarter(desktop, `chromium${i}`, pageAddress);
      const r = await measure(desktop, start);
      results[which].push(r);
      console.log(`run ${i + 1} ${which.padEnd(8)}: first drawn screen ${Math.round(r.drawn)} ms, ` +
                  (r.firstCall !== null ? `first native call ${r.firstCall} ms, ` : '') +
                  `PSS ${r.pss.toFixed(1)} MiB` + (r.distinct !== null ? ` (${r.distinct.toFixed(1)} MiB of distinct pages)` : '') +
                  ` over ${r.processes} processes`);
    }
  }
} finally {
  await desktop.stop();
  pageServer.close();
  accountServer.kill('SIGINT');
  await rm(scratch, { recursive: true, force: true });
}

for (const which of kinds) {
  const r = results[which];
  const parts = [summary('first drawn screen', r.map((x) => x.drawn), 'ms'),
                 summary('PSS', r.map((x) => x.pss), 'MiB', 1),
                 ...(r.every((x) => x.distinct !== null) ? [summary('distinct pages', r.map((x) => x.distinct), 'MiB', 1)] : []),
                 summary('processes', r.map((x) => x.processes), '')];
  if (which === 'program') parts.splice(1, 0, summary('first native call', r.map((x) => x.firstCall ?? NaN), 'ms'));
  console.log(`median of ${runs} ${which}: ${parts.join(', ')}`);
}
const ratio = (key, other) => median(results.program.map((x) => x[key])) / median(results[other].map((x) => x[key]));
for (const other of ['minimal', 'chromium']) {
  const distinctRatio = [...results.program, ...results[other]].every((x) => x.distinct !== null)
    ? `, distinct pages ${ratio('distinct', other).toFixed(2)}` : '';
  console.log(`ratio program / ${other}: first drawn screen ${ratio('drawn', other).toFixed(2)}, PSS ${ratio('pss', other).toFixed(2)}${distinctRatio}`);
}
// Side by side: medians of the interleaved rounds.
console.log(`${''.padEnd(22)}${kinds.map((k) => k.padStart(10)).join('')}`);
console.log(`${'first drawn screen ms'.padEnd(22)}${kinds.map((k) => median(results[k].map((x) => x.drawn)).toFixed(0).padStart(10)).join('')}`);
console.log(`${'PSS MiB'.padEnd(22)}${kinds.map((k) => median(results[k].map((x) => x.pss)).toFixed(1).padStart(10)).join('')}`);
if (kinds.every((k) => results[k].every((x) => x.distinct !== null)))
  console.log(`${'distinct pages MiB'.padEnd(22)}${kinds.map((k) => median(results[k].map((x) => x.distinct)).toFixed(1).padStart(10)).join('')}`);
// Timers of the last start (its first-call wait) would keep the process a minute longer.
process.exit(0);
