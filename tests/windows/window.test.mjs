// The Windows program's window under Wine on Xvfb, where there is no WebView2
// runtime: it draws the program's own notice in the person's language (read
// back by OCR from a screenshot), has its title and icon, and quits cleanly
// and promptly when it is closed, by the window manager (WM_CLOSE through
// WM_DELETE_WINDOW), by Wine's own taskkill, or by WM_CLOSE to each of its
// top-level windows with the hidden ones first, also in a network namespace
// with nothing but loopback, or with no network at all. The Wine prefix keeps Wine's X11 driver and lives
// in a temporary folder with a wineserver of its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { mkdir, writeFile, readFile, rm } from 'node:fs/promises';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { Desktop, ocr, waitUntil, isRunning } from '../program/desktop.mjs';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const program = process.env.KESTRUNE_WINDOWS_PROGRAM;
const iconDir = process.env.KESTRUNE_WINDOW_ICON_DIR;
const closeWindows = process.env.KESTRUNE_CLOSE_WINDOWS;

// Closing is prompt when the process is gone this soon after the request
// (about 1.5 s here; Wine's own process teardown is most of it).
const QUIT_MS = 15000;

const TEXTS = {
  en: { lang: 'eng', lines: ['The Microsoft Edge WebView2 Runtime is missing', 'developer.microsoft.com/microsoft-edge/webview2',
                             'The command line works meanwhile: kestrune-access --help'] },
  pt: { lang: 'por', lines: ['Falta o Microsoft Edge WebView2 Runtime', 'developer.microsoft.com/microsoft-edge/webview2',
                             'Enquanto isso, a linha de comando funciona: kestrune-access --help'] },
};

const canIsolate = await (async () => {
  if (process.getuid() !== 0) return false;
  try { await run('unshare', ['--net', 'true']); return true; } catch { return false; }
})();

let desktop, session, prefix;

const dataFolder = () => join(prefix, 'drive_c', 'users', 'root', 'AppData', 'Roaming', 'Kestrune Audio');

before(async () => {
  desktop = await Desktop.start();
  session = join(desktop.home, 'wine-session');
  await run(join(here, 'wine-session.sh'), ['start', session, 'x11'], { env: desktop.baseEnv(), timeout: 180000 });
  prefix = /WINEPREFIX=(.*)/.exec(await readFile(session, 'utf8'))[1].trim();
});

after(async () => {
  if (session) await run(join(here, 'wine-session.sh'), ['stop', session]).catch(() => {});
  await desktop?.stop();
});

/** The program under Wine, started as a person starts it, in LOCALE, on the
    machine's network, or in a network namespace of its own with only loopback
    up, or with no device up at all (no route anywhere). */
function startWindow(locale, network) {
  const env = { ...desktop.baseEnv(), LC_ALL: locale };
  const wine = [join(here, 'wine-run.sh'), session, program];
  const [command, ...args] = {
    machine: wine,
    loopback: ['unshare', '--net', 'sh', '-c', 'ip link set lo up && exec "$0" "$@"', ...wine],
    none: ['unshare', '--net', ...wine],
  }[network];
  const child = spawn(command, args, { env, stdio: ['ignore', 'ignore', 'ignore'] });
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal ?? code)));
  return child;
}

/** Text tesseract reads in the window's client area, light text made dark. */
async function readWindow(geometry, lang) {
  const file = join(desktop.home, `window-${Date.now()}.png`);
  await run('import', ['-window', 'root', '-crop', `${geometry.WIDTH}x${geometry.HEIGHT}+${geometry.X}+${geometry.Y}`, '+repage',
                       '-negate', '-resize', '200%', file], { env: desktop.baseEnv() });
  return ocr(file, ['-l', lang, '--psm', '6'], desktop.baseEnv());
}

/** One screen pixel's colour as "r,g,b", 8 bits each. */
async function pixel(x, y) {
  const { stdout } = await run('import', ['-window', 'root', '-crop', `1x1+${x}+${y}`, '+repage', '-depth', '8', 'txt:-'],
                               { env: desktop.baseEnv() });
  const match = stdout.trim().split('\n').pop().match(/\((\d+),(\d+),(\d+)/);
  return match ? match.slice(1, 4).join(',') : '';
}

const flat = (text) => text.replace(/\s+/g, ' ').trim();

/** The window's icon as X11 has it (_NET_WM_ICON): { size: [r, g, b, a] pixels }. */
async function windowIcons(windowId) {
  const text = await desktop.tool('xprop', ['-id', windowId, '-f', '_NET_WM_ICON', '32c', '_NET_WM_ICON']);
  const numbers = (text.split('=')[1] ?? '').split(',').map((n) => Number(n.trim())).filter((n) => !Number.isNaN(n));
  const icons = {};
  for (let i = 0; i + 2 <= numbers.length;) {
    const [width, height] = [numbers[i], numbers[i + 1]];
    const argb = numbers.slice(i + 2, i + 2 + width * height);
    icons[width] = argb.map((p) => [(p >>> 16) & 255, (p >>> 8) & 255, p & 255, (p >>> 24) & 255]);
    i += 2 + width * height;
  }
  return icons;
}

/** The program's own icon at SIZE, as RGBA pixels. */
async function iconPixels(size) {
  const { stdout } = await run('convert', [join(iconDir, `icon-${size}.png`), '-depth', '8', 'rgba:-'],
                               { encoding: 'buffer', maxBuffer: 1 << 24 });
  const pixels = [];
  for (let i = 0; i < stdout.length; i += 4) pixels.push([...stdout.subarray(i, i + 4)]);
  return pixels;
}

async function closeBy(how, windowId) {
  if (how === 'window manager') {
    await desktop.tool('wmctrl', ['-i', '-c', windowId]);
  } else if (how === "Wine's taskkill") {
    // Without /f, Wine's taskkill sends WM_CLOSE to the process's top-level windows.
    await run(join(here, 'wine-run.sh'), [session, 'taskkill', '/im', 'kestrune-access.exe'],
              { env: desktop.baseEnv(), timeout: 60000 });
  } else {
    // The same, in the order that once lost the quit: JUCE's hidden windows first.
    await run(join(here, 'wine-run.sh'), [session, closeWindows, 'kestrune-access.exe'],
              { env: desktop.baseEnv(), timeout: 60000 });
  }
}

// Each case: the locale the program starts in, the language stored by the
// person before (none: the display language decides), the language shown,
// how the window is closed, and the network it has (namespaces as root only).
const cases = [
  { locale: 'pt_BR.UTF-8', stored: null, shown: 'pt', close: 'window manager', network: 'machine' },
  { locale: 'en_US.UTF-8', stored: null, shown: 'en', close: "Wine's taskkill", network: 'machine' },
  { locale: 'pt_BR.UTF-8', stored: 'en', shown: 'en', close: 'window manager', network: 'loopback' },
  { locale: 'en_US.UTF-8', stored: 'pt', shown: 'pt', close: "Wine's taskkill", network: 'loopback' },
  { locale: 'en_US.UTF-8', stored: null, shown: 'en', close: 'window manager', network: 'none' },
  { locale: 'pt_BR.UTF-8', stored: null, shown: 'pt', close: 'WM_CLOSE to each of its windows, hidden ones first', network: 'machine' },
];

const networks = { machine: "on the machine's network", loopback: 'with only loopback', none: 'with no network at all' };

for (const c of cases) {
  const name = `${c.locale}${c.stored ? `, "${c.stored}" chosen before` : ''}: the notice in ${c.shown}, `
             + `closed by ${c.close}, ${networks[c.network]}`;
  const skip = c.network !== 'machine' && !canIsolate && 'needs root for a network namespace';

  test(name, { skip, timeout: 240000 }, async () => {
    await mkdir(dataFolder(), { recursive: true });
    if (c.stored) await writeFile(join(dataFolder(), 'language'), c.stored);
    else await rm(join(dataFolder(), 'language'), { force: true });

    const child = startWindow(c.locale, c.network);
    try {
      // A first Wine window in a fresh prefix can take a while on a busy small machine.
      const windowId = await desktop.findWindow('Kestrune Access', { pid: child.pid, timeoutMs: 90000 }).catch(async (error) => {
        throw new Error(`${error.message} (the program ${await isRunning(child.pid) ? 'runs' : 'has ended'})`);
      });
      const geometry = await waitUntil(async () => {
        const g = await desktop.geometry(windowId);
        return g.WIDTH >= 768 ? g : null;
      }, 30000, 'the window to take its size');

      // Title and icon, as the window manager sees them.
      assert.equal(await desktop.tool('xdotool', ['getwindowname', windowId]), 'Kestrune Access');
      const icons = await windowIcons(windowId);
      const size = [48, 32, 16].find((s) => icons[s]);
      assert.ok(size, `the window has an icon of 16, 32 or 48 pixels: ${Object.keys(icons)}`);
      const expected = await iconPixels(size);
      assert.equal(icons[size].length, expected.length);
      // The window's icon reaches X11 with its colours multiplied by their alpha.
      const differing = icons[size].filter((p, i) => {
        const [r, g, b, a] = expected[i];
        return a > 0 && (Math.abs(p[3] - a) > 16 || [r, g, b].some((v, k) => Math.abs(p[k] - Math.round(v * a / 255)) > 16));
      }).length;
      assert.ok(differing <= icons[size].length / 50, `${differing} of ${icons[size].length} icon pixels differ from icon-${size}.png`);

      // The notice, drawn in the window's own pixels: first its ground (a cheap
      // look at one pixel), then its text.
      let corner = '';
      await waitUntil(async () => (corner = await pixel(geometry.X + 8, geometry.Y + 8)) === '15,15,16', 60000,
                      'the window to draw its ground').catch((error) => {
        throw new Error(`${error.message}; its corner is ${corner}`);
      });
      const texts = TEXTS[c.shown];
      let lastRead = '';
      await waitUntil(async () => {
        lastRead = flat(await readWindow(geometry, texts.lang));
        return texts.lines.every((line) => lastRead.includes(line));
      }, 30000, 'the notice to be drawn').catch((error) => {
        throw new Error(`${error.message}; the window last read ${JSON.stringify(lastRead)}`);
      });
      const other = TEXTS[c.shown === 'pt' ? 'en' : 'pt'];
      assert.ok(!lastRead.includes(other.lines[0]), `only one language: ${lastRead}`);

      // Closing quits the program, cleanly and at once.
      const asked = Date.now();
      await closeBy(c.close, windowId);
      const code = await Promise.race([child.exited, new Promise((resolve) => setTimeout(() => resolve('still running'), QUIT_MS))]);
      assert.equal(code, 0, `the program's exit ${Date.now() - asked} ms after the close`);
    } finally {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGKILL');
        await child.exited;
      }
    }
  });
}
