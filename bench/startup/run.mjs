// Start-up figures of the real program under Xvfb: time from exec to the
// page's first native call (config, which reads the language file), time from
// exec to the first drawn screen (the sign-in view's showcase picture on
// screen), and the total PSS of all the program's processes after load.
// Usage: node bench/startup/run.mjs [runs]   (after scripts/build.sh)
import { spawn, execFile } from 'node:child_process';
import { mkdir, writeFile, readFile } from 'node:fs/promises';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { Desktop, childrenOf, sleep } from '../../tests/program/desktop.mjs';

const run = promisify(execFile);
const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const program = process.env.KESTRUNE_PROGRAM ?? join(root, 'build', 'kestrune-access');
const waitForPixel = process.env.KESTRUNE_WAIT_FOR_PIXEL ?? join(root, 'build', 'bench', 'startup', 'wait-for-pixel');
const runs = Number(process.argv[2] ?? 7);

const median = (values) => { const s = [...values].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

async function pssKiB(pid) {
  try {
    const text = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(text.match(/^Pss:\s+(\d+)/m)[1]);
  } catch { return 0; }
}

const desktop = await Desktop.start();
const results = [];

try {
  for (let i = 0; i < runs; i++) {
    const env = await desktop.makeUser(`run${i}`);
    const dataFolder = join(env.XDG_CONFIG_HOME, 'Kestrune Audio');
    await mkdir(dataFolder, { recursive: true });
    await writeFile(join(dataFolder, 'language'), 'en');

    // The first open of the language file is the page's config call.
    const watcher = spawn('inotifywait', ['-m', '-q', '-e', 'open', '--format', '%e', join(dataFolder, 'language')], { stdio: ['ignore', 'pipe', 'ignore'] });
    await sleep(300);
    let firstCall = null;
    watcher.stdout.on('data', () => { firstCall ??= Date.now(); });

    // 1920 x 1080 screen: the window is centred, so its showcase area covers
    // (1300, 500). Drawn means none of the grounds shown before the page
    // paints: the bare screen (black), the view's and the web view's
    // background, and the GTK host's ground (dark, or light in a stock theme).
    const drawn = run(waitForPixel, ['1300', '500', '60000', '000000', '0f0f10', 'ffffff', 'f6f5f4', '353535'], { env: desktop.baseEnv() });
    await sleep(100);

    const started = Date.now();
    const child = spawn(program, [], { env, stdio: 'ignore' });
    const { stdout } = await drawn;
    const [drawnText, drawnColour] = stdout.trim().split(' ');
    const drawnAt = Number(drawnText);
    if (process.env.KESTRUNE_BENCH_TRACE) console.error('first drawn colour', drawnColour);

    await sleep(3000);
    const processes = [{ pid: child.pid }, ...(await childrenOf(child.pid))];
    let pss = 0;
    for (const p of processes) pss += await pssKiB(p.pid);

    results.push({ firstCall: firstCall - started, drawn: drawnAt - started, pss: pss / 1024, processes: processes.length });
    watcher.kill();
    const windowId = await desktop.findWindow('Kestrune Access', { pid: child.pid });
    const exited = new Promise((resolve) => child.on('exit', resolve));
    await run('wmctrl', ['-i', '-c', windowId], { env: desktop.baseEnv() }).catch(() => {});
    await Promise.race([exited, sleep(10000).then(() => child.kill('SIGKILL'))]);
  }
} finally {
  await desktop.stop();
}

for (const [i, r] of results.entries())
  console.log(`run ${i + 1}: first native call ${r.firstCall} ms, first drawn screen ${Math.round(r.drawn)} ms, ` +
              `PSS ${r.pss.toFixed(1)} MiB over ${r.processes} processes`);
console.log(`median of ${runs}: first native call ${median(results.map((r) => r.firstCall))} ms, ` +
            `first drawn screen ${Math.round(median(results.map((r) => r.drawn)))} ms, ` +
            `PSS ${median(results.map((r) => r.pss)).toFixed(1)} MiB`);
