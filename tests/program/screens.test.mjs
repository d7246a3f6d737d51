// The real program on screens other than a 96-dpi desktop: at GDK_SCALE=2 the
// window takes the share of the screen it takes at 1x and its page the same
// room, and on a 1024 x 600 screen the page keeps its text at its own size
// (it scrolls instead) and the window can be maximised. Sizes of the page's
// parts are read as a screen reader reads them, from the accessibility bus.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { Desktop, startProgram, waitUntil, atspi } from './desktop.mjs';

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
