// The real program on screens other than a 96-dpi desktop: at GDK_SCALE=2 the
// window takes the share of the screen it takes at 1x and its page the same
// room, and on a 1024 x 600 screen the page keeps its text at its own size
// (it scrolls instead) and the window can be maximised. Sizes of the page's
// parts are read as a screen reader reads them, from the accessibility bus.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Desktop, startProgram, waitUntil, sleep, atspi } from './desktop.mjs';

const run = promisify(execFile);
const SIGN_IN = /used at checkout|First-time user|Forgot password/;

/** Starts the program on a fresh screen of that size and gives its window,
    the client area and the heading's box as the accessibility bus has them. */
async function onScreen(width, height, extra, look) {
  const desktop = await Desktop.start({ width, height, accessibility: true });
  const child = startProgram(await desktop.makeUser('person', { LANGUAGE: 'en', ...extra }));

  try {
    const { windowId, geometry } = await desktop.programWindow(child);
    const heading = await waitUntil(() => atspi(desktop.baseEnv(), 'find', child.pid, 'heading', 'Sign in'), 60000, 'the sign-in heading');
    return await look({ desktop, windowId, geometry, heading, pid: child.pid });
  } finally {
    child.kill('SIGKILL');
    await desktop.stop();
  }
}

test('at twice the scale the window takes the same share of the screen, and the page the same room', async () => {
  const once = await onScreen(1280, 720, {}, async ({ geometry, heading }) => ({ geometry, heading }));
  const twice = await onScreen(2560, 1440, { GDK_SCALE: '2' }, async ({ desktop, geometry, heading }) => {
    // Nothing cut off: the whole sign-in column is read back from the screen.
    const text = await desktop.readText(geometry.X, geometry.Y, 470 * 2, 600 * 2);
    assert.match(text, /Sign in/);
    assert.match(text, /Forgot password/);
    return { geometry, heading };
  });

  // The size rule on a 1280 x 720 work area: 1102 x 656, in physical pixels twice that.
  assert.deepEqual([once.geometry.WIDTH, once.geometry.HEIGHT], [1102, 656]);
  assert.deepEqual([twice.geometry.WIDTH, twice.geometry.HEIGHT], [2204, 1312]);

  // The heading has the same place and size in the page. The bus speaks the
  // toolkit's logical pixels, the window's geometry physical ones.
  const inWindow = (r, g, k) => [r.x - g.X / k, r.y - g.Y / k, r.width, r.height].map(Math.round);
  const a = inWindow(once.heading, once.geometry, 1);
  const b = inWindow(twice.heading, twice.geometry, 2);
  for (let i = 0; i < 4; ++i)
    assert.ok(Math.abs(a[i] - b[i]) <= 2, `heading at 1x ${a}, at 2x ${b}`);
});

test('on a 1024 x 600 screen the text keeps its size, and the window can be maximised', async () => {
  const full = await onScreen(1920, 1080, {}, async ({ heading }) => heading);

  await onScreen(1024, 600, {}, async ({ desktop, windowId, geometry, heading, pid }) => {
    assert.ok(geometry.WIDTH < 1024 && geometry.HEIGHT < 600, `the window fits: ${geometry.WIDTH} x ${geometry.HEIGHT}`);
    assert.equal(heading.height, full.height, 'the heading is drawn at its own size, not shrunk');

    const actions = await desktop.tool('xprop', ['-id', windowId, '_NET_WM_ALLOWED_ACTIONS']);
    assert.match(actions, /_NET_WM_ACTION_MAXIMIZE_HORZ/);
    await run('wmctrl', ['-i', '-r', windowId, '-b', 'add,maximized_vert,maximized_horz'], { env: desktop.baseEnv() });
    const big = await waitUntil(async () => {
      const g = await desktop.geometry(windowId);
      return g.WIDTH >= 1000 && g.HEIGHT > geometry.HEIGHT ? g : null;
    }, 10000, 'the window to take the screen');

    // The page fills the maximised window.
    const page = await waitUntil(async () => {
      const doc = await atspi(desktop.baseEnv(), 'find', pid, 'document web', 'Kestrune Access');
      return doc && doc.width === big.WIDTH ? doc : null;
    }, 10000, 'the page to fill the window');
    assert.ok(page.height > big.HEIGHT, `the page (${page.height} high) scrolls in the window (${big.HEIGHT})`);
  });
});

/** A settings manager on the desktop, as GNOME's publishes them (XSETTINGS). */
async function settingsManager(desktop, lines) {
  const file = join(desktop.home, `xsettingsd-${Date.now()}.conf`);
  await writeFile(file, lines.join('\n') + '\n');
  const manager = spawn('xsettingsd', ['-c', file], { env: desktop.baseEnv(), stdio: 'ignore' });
  // It owns its selection within a moment of starting.
  await sleep(1000);
  return manager;
}

test('the page follows the desktop\'s text size and high contrast, and Ctrl+plus zooms it, remembered', async () => {
  const desktop = await Desktop.start({ width: 1920, height: 1080, accessibility: true });
  const person = await desktop.makeUser('person', { LANGUAGE: 'en' });
  const artifacts = process.env.KESTRUNE_PROGRAM_ARTIFACTS;
  let child = null;
  let manager = null;

  const open = async () => {
    child = startProgram(person);
    const { geometry } = await desktop.programWindow(child);
    const heading = await waitUntil(() => atspi(desktop.baseEnv(), 'find', child.pid, 'heading', 'Sign in'), 60000, 'the sign-in heading');
    await sleep(1000);
    return { geometry, heading };
  };
  const heading = () => atspi(desktop.baseEnv(), 'find', child.pid, 'heading', 'Sign in');
  const close = async () => { child.kill('SIGKILL'); await child.exited; child = null; };

  try {
    const plain = (await open()).heading;
    await close();

    // GNOME's text size at 1.5: the font resolution 144 dpi (in 1024ths).
    manager = await settingsManager(desktop, ['Xft/DPI 147456', 'Net/ThemeName "HighContrast"']);
    const { geometry } = await open();
    const large = await waitUntil(async () => {
      const h = await heading();
      return h && h.height > plain.height * 1.3 ? h : null;
    }, 15000, 'the heading to grow with the desktop\'s text size');
    assert.ok(Math.abs(large.height / plain.height - 1.5) < 0.15, `heading ${plain.height} high at 1x, ${large.height} at 1.5`);
    assert.ok(Math.abs(large.width / plain.width - 1.5) < 0.15, `heading ${plain.width} wide at 1x, ${large.width} at 1.5`);
    // The high-contrast theme: the page's ground is black.
    assert.equal(await desktop.pixel(geometry.X + 20, geometry.Y + geometry.HEIGHT - 20), '0,0,0');
    if (artifacts) await desktop.screenshot(join(artifacts, 'text-scale-1.5.png'));

    // Ctrl+plus one step on top, kept for the next start; Ctrl+0 back.
    await run('xdotool', ['key', 'ctrl+plus'], { env: person });
    const zoomed = await waitUntil(async () => {
      const h = await heading();
      return h && h.height > large.height * 1.05 ? h : null;
    }, 10000, 'the heading to grow with Ctrl+plus');
    assert.ok(Math.abs(zoomed.height / plain.height - 1.65) < 0.15, `heading ${zoomed.height} high after Ctrl+plus`);
    if (artifacts) await desktop.screenshot(join(artifacts, 'text-scale-1.5-ctrl-plus.png'));
    const text = await desktop.readText(geometry.X, geometry.Y, Math.min(geometry.WIDTH, 1100), Math.min(geometry.HEIGHT, 700));
    assert.match(text, /Sign in/);
    await close();

    await open();
    await waitUntil(async () => {
      const h = await heading();
      return h && Math.abs(h.height - zoomed.height) <= 2 ? h : null;
    }, 15000, 'the zoom kept from the last start');
    await run('xdotool', ['key', 'ctrl+0'], { env: person });
    await waitUntil(async () => {
      const h = await heading();
      return h && Math.abs(h.height - large.height) <= 2 ? h : null;
    }, 10000, 'Ctrl+0 back to the desktop\'s text size');
  } finally {
    child?.kill('SIGKILL');
    manager?.kill('SIGTERM');
    await desktop.stop();
  }
});

test('the page follows the desktop\'s text size and contrast as they change while it is shown', async () => {
  const desktop = await Desktop.start({ width: 1920, height: 1080, accessibility: true });
  const person = await desktop.makeUser('person', { LANGUAGE: 'en' });
  const child = startProgram(person);
  let manager = null;

  try {
    const { geometry } = await desktop.programWindow(child);
    const heading = () => atspi(desktop.baseEnv(), 'find', child.pid, 'heading', 'Sign in');
    const plain = await waitUntil(heading, 60000, 'the sign-in heading');
    await sleep(1000);
    const ground = () => desktop.pixel(geometry.X + 20, geometry.Y + geometry.HEIGHT - 20);
    assert.notEqual(await ground(), '0,0,0');
    const grows = (k, what) => waitUntil(async () => {
      const h = await heading();
      return h && Math.abs(h.height / plain.height - k) < 0.15 && Math.abs(h.width / plain.width - k) < 0.15 ? h : null;
    }, 15000, what);

    // A settings manager comes up with GNOME's text size at 1.5 (it tells
    // the screen's root window it is there).
    const file = join(desktop.home, 'xsettingsd-live.conf');
    await writeFile(file, 'Xft/DPI 147456\n');
    manager = spawn('xsettingsd', ['-c', file], { env: desktop.baseEnv(), stdio: 'ignore' });
    await grows(1.5, 'the heading to grow as the settings manager comes up at 1.5');

    // The manager publishes new settings (it reads its file again on SIGHUP):
    // the text size back to normal, the high-contrast theme on.
    await writeFile(file, 'Xft/DPI 98304\nNet/ThemeName "HighContrast"\n');
    manager.kill('SIGHUP');
    await grows(1, 'the heading back to its size');
    await waitUntil(async () => (await ground()) === '0,0,0', 10000, 'the high-contrast ground');
    const artifacts = process.env.KESTRUNE_PROGRAM_ARTIFACTS;
    if (artifacts) await desktop.screenshot(join(artifacts, 'look-changed-while-shown.png'));

    // And off again, larger once more.
    await writeFile(file, 'Xft/DPI 122880\nNet/ThemeName "Adwaita"\n');
    manager.kill('SIGHUP');
    await grows(1.25, 'the heading to grow to 1.25');
    await waitUntil(async () => (await ground()) !== '0,0,0', 10000, 'the usual ground again');
  } finally {
    child.kill('SIGKILL');
    manager?.kill('SIGTERM');
    await desktop.stop();
  }
});
