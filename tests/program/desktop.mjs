// A private X display with a window manager, and the program started in a
// private home, for tests that drive the real window from outside.
import { spawn, execFile } from 'node:child_process';
import { mkdtemp, mkdir, rm, readFile, access } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Text tesseract reads in an image (its standard output). One thread: its
    OpenMP workers wait by spinning, and several tests reading at once on a
    small machine then spend minutes on one screenshot. */
export async function ocr(file, args, env = process.env) {
  const { stdout } = await run('tesseract', [file, '-', ...args], { env: { ...env, OMP_THREAD_LIMIT: '1' } });
  return stdout;
}

export const program = process.env.KESTRUNE_PROGRAM;
export const atspiScript = process.env.KESTRUNE_ATSPI;

/** Asks the accessibility bus, as a screen reader would (atspi.py's commands). */
export async function atspi(env, ...args) {
  const { stdout } = await run('/usr/bin/python3', [atspiScript, ...args.map(String)], { env, timeout: 60000 });
  return JSON.parse(stdout);
}

async function exists(path) {
  try { await access(path); return true; } catch { return false; }
}

export async function waitUntil(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/** A fresh private home: its config, data, cache and runtime folders, as the
    environment of a person who lives there, in English. */
export async function makeHome(home) {
  const runtime = join(home, 'run');
  await mkdir(runtime, { recursive: true, mode: 0o700 });
  return {
    HOME: home,
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_RUNTIME_DIR: runtime,
    LANGUAGE: 'en',
  };
}

export class Desktop {
  /** accessibility: a session bus of its own, on which the accessibility bus
      (at-spi-bus-launcher and its registry) is started on demand, as on a desktop. */
  static async start({ width = 1920, height = 1080, accessibility = false } = {}) {
    const desktop = new Desktop();
    desktop.home = await mkdtemp(join(tmpdir(), 'kestrune-desktop-'));
    // Xvfb picks a free display itself and tells its number on fd 3, so that
    // several test files can each have their own at the same time.
    desktop.xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'],
                         { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    desktop.number = await new Promise((resolve, reject) => {
      let text = '';
      desktop.xvfb.stdio[3].on('data', (chunk) => { text += chunk; if (text.includes('\n')) resolve(Number(text.trim())); });
      desktop.xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
    });
    desktop.display = `:${desktop.number}`;
    if (accessibility) {
      desktop.bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'],
                          { env: { PATH: process.env.PATH, DISPLAY: desktop.display, HOME: desktop.home }, stdio: ['ignore', 'pipe', 'ignore'] });
      desktop.busAddress = await new Promise((resolve, reject) => {
        let text = '';
        desktop.bus.stdout.on('data', (chunk) => { text += chunk; if (text.includes('\n')) resolve(text.trim()); });
        desktop.bus.on('exit', (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
      });
    }
    desktop.wm = spawn('openbox', ['--sm-disable'], { env: desktop.baseEnv(), stdio: 'ignore' });
    await sleep(300);
    return desktop;
  }

  baseEnv() {
    const bus = this.busAddress ? { DBUS_SESSION_BUS_ADDRESS: this.busAddress } : { NO_AT_BRIDGE: '1' };
    return {
      PATH: process.env.PATH,
      DISPLAY: this.display,
      HOME: this.home,
      ...bus,
    };
  }

  /** A fresh private home for one person: config, data, cache and runtime folders. */
  async makeUser(name, extra = {}) {
    return { ...this.baseEnv(), ...(await makeHome(join(this.home, name))), ...extra };
  }

  async tool(command, args) {
    const { stdout } = await run(command, args, { env: this.baseEnv() });
    return stdout.trim();
  }

  async findWindow(title, { pid, timeoutMs = 20000 } = {}) {
    const byPid = pid ? ['--pid', String(pid)] : [];
    return waitUntil(async () => {
      try {
        const ids = await this.tool('xdotool', ['search', '--onlyvisible', ...byPid, '--name', `^${title}$`]);
        return ids.split('\n').filter(Boolean)[0];
      } catch { return null; }
    }, timeoutMs, `window "${title}"`);
  }

  /** The window's client area on the screen: X, Y, WIDTH, HEIGHT. */
  async geometry(windowId) {
    const text = await this.tool('xwininfo', ['-id', windowId]);
    const value = (label) => Number(text.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
    return { X: value('Absolute upper-left X'), Y: value('Absolute upper-left Y'), WIDTH: value('Width'), HEIGHT: value('Height') };
  }

  /** The program's window once it has its full size, and its client area. */
  async programWindow(child) {
    const windowId = await this.findWindow('Kestrune Access', { pid: child.pid });
    const geometry = await waitUntil(async () => {
      const g = await this.geometry(windowId);
      return g.WIDTH >= 768 ? g : null;
    }, 30000, 'the window to take its size');
    return { windowId, geometry };
  }

  /** Waits until the program's window has its size and its page has drawn the
      sign-in view, whose text matches the heading. */
  async waitForPage(child, heading) {
    const { windowId, geometry } = await this.programWindow(child);
    let lastRead = '';
    const text = await waitUntil(async () => {
      lastRead = await this.readText(geometry.X, geometry.Y, 470, 762);
      return heading.test(lastRead) ? lastRead : null;
    }, 90000, `the page to draw ${heading}`).catch((error) => {
      throw new Error(`${error.message}; the screen last read ${JSON.stringify(lastRead)}`);
    });
    // The showcase picture fills the right of the sign-in view; the page may
    // paint it a moment after the text.
    await waitUntil(async () => (await this.pixel(geometry.X + 900, geometry.Y + 300)) !== '15,15,16', 10000,
                    'the showcase picture beside the sign-in form');
    return { windowId, geometry, text };
  }

  async activeWindow() {
    try { return await this.tool('xdotool', ['getactivewindow']); } catch { return null; }
  }

  /** The screen as a PNG file path. */
  async screenshot(path) {
    await run('import', ['-window', 'root', path], { env: this.baseEnv() });
    return path;
  }

  /** The RGB colour of one screen pixel, as "r,g,b". */
  async pixel(x, y) {
    const { stdout } = await run('sh', ['-c', `import -window root -crop 1x1+${x}+${y} +repage txt:- | tail -1`], { env: this.baseEnv() });
    const match = stdout.match(/\((\d+),(\d+),(\d+)/);
    return match ? `${match[1]},${match[2]},${match[3]}` : '';
  }

  /** Text read from a region of the screen. */
  async readText(x, y, width, height) {
    const file = join(this.home, `ocr-${Date.now()}.png`);
    await run('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '+repage', '-negate', '-resize', '200%', file], { env: this.baseEnv() });
    return ocr(file, ['--psm', '6'], this.baseEnv());
  }

  async stop() {
    // The accessibility bus and its registry leave with the session bus.
    this.bus?.kill('SIGTERM');
    this.wm?.kill('SIGKILL');
    this.xvfb?.kill('SIGKILL');
    await rm(this.home, { recursive: true, force: true });
  }
}

/** Starts the program (by default by its full path, in the test's folder);
    resolves its exit code, or the signal that ended it, through .exited. */
export function startProgram(env, args = [], { command = program, cwd } = {}) {
  const child = spawn(command, args, { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  child.stdoutText = '';
  child.stdout.on('data', (chunk) => { child.stdoutText += chunk; });
  child.stderr.on('data', () => {});
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal ? signal : code)));
  return child;
}

/** The program's web view host: its child started with JUCE's WebKit switch. */
export async function webViewHost(pid) {
  return (await childrenOf(pid)).find((p) => p.ppid === pid && p.args.includes('--juce-gtkwebkitfork-child'));
}

/** True while a process of that id exists and is not a zombie. */
export async function isRunning(pid) {
  try {
    return !(await readFile(`/proc/${pid}/stat`, 'utf8')).split(') ')[1].startsWith('Z');
  } catch { return false; }
}

export async function childrenOf(pid) {
  const { stdout } = await run('ps', ['-e', '-o', 'pid=,ppid=,args=']);
  const rows = stdout.split('\n').map((line) => line.trim().match(/^(\d+)\s+(\d+)\s+(.*)$/)).filter(Boolean)
    .map(([, p, pp, args]) => ({ pid: Number(p), ppid: Number(pp), args }));
  const result = [];
  const walk = (parent) => {
    for (const row of rows.filter((r) => r.ppid === parent)) { result.push(row); walk(row.pid); }
  };
  walk(pid);
  return result;
}

/** CPU seconds a process used over an interval. */
export async function cpuSecondsOver(pid, ms) {
  const ticks = async () => {
    const fields = (await readFile(`/proc/${pid}/stat`, 'utf8')).split(') ')[1].split(' ');
    return Number(fields[11]) + Number(fields[12]);
  };
  const before = await ticks();
  await sleep(ms);
  return ((await ticks()) - before) / 100;
}
