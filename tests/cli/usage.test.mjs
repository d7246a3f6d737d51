// What needs neither the server nor rights: the fixed forms, their exit codes
// and where the text goes; the window without a display; a command beside an
// open window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rm, mkdir, copyFile, chmod } from 'node:fs/promises';
import { join } from 'node:path';
import { existsSync } from 'node:fs';
import { scratch, binFolder, person, cli, program } from './lib.mjs';
import { Desktop, startProgram, isRunning, sleep } from '../program/desktop.mjs';

let root, bin, ana;

before(async () => {
  root = await scratch();
  bin = await binFolder(root);
  ana = await person(root, 'ana', { uid: process.getuid(), bin });
  delete ana.env.DISPLAY;
});

after(async () => { await rm(root, { recursive: true, force: true }); });

test('--version and --help answer on standard output, in the person\'s language', async () => {
  const version = await cli(ana, ['--version']);
  assert.deepEqual([version.code, version.stdout, version.stderr], [0, 'kestrune-access 1.0.2\n', '']);

  const en = await cli(ana, ['--help']);
  assert.equal(en.code, 0);
  assert.match(en.stdout, /kestrune-access install \[--for-me\] \(--all \| PLUGIN_ID\.\.\.\)/);
  assert.match(en.stdout, /Exit status/);

  const pt = await cli(ana, ['install', '--help'], { env: { LANGUAGE: 'pt_BR' } });
  assert.equal(pt.code, 0);
  assert.match(pt.stdout, /Código de saída/);
});

test('a form that is not one of the fixed ones exits 2 with a message on standard error only', async () => {
  const cases = [
    ['install'], ['install', '--all', 'kestrune-summit'], ['install', 'kestrune-nothing'], ['install', '--json', '--all'],
    ['update'], ['update', 'kestrune-summit', '--all'], ['remove'], ['back', '--for-me'], ['sign-in'],
    ['sign-out', 'now'], ['list', '--xml'], ['list', 'kestrune-summit'], ['--version', 'x'], ['install', '--For-me', '--all'],
  ];
  for (const args of cases) {
    const r = await cli(ana, args);
    assert.equal(r.code, 2, `${args.join(' ')}: ${r.stderr}`);
    assert.equal(r.stdout, '', args.join(' '));
    assert.match(r.stderr, /kestrune-access --help/, args.join(' '));
  }
});

test('a first word that is no command, path or address is bad usage, with the nearest command named', async () => {
  // [arguments, the command named, language]
  const cases = [
    [['instal', '--all'], 'install', 'en'],
    [['lsit'], 'list', 'en'],
    [['updte', '--for-me', '--all'], 'update', 'en'],
    [['Remove', 'kestrune-summit'], 'remove', 'en'],
    [['signin', 'lab@school.example'], 'sign-in', 'en'],
    [['bakc', 'kestrune-summit'], 'back', 'pt'],
    [['frobnicate'], null, 'en'],
  ];
  for (const [args, nearest, lang] of cases) {
    const r = await cli(ana, args, { env: lang === 'pt' ? { LANGUAGE: 'pt_BR' } : {} });
    const said = `${args.join(' ')}: ${r.stderr}`;
    assert.equal(r.code, 2, said);
    assert.equal(r.stdout, '', said);
    assert.match(r.stderr, /kestrune-access --help/, said);
    assert.doesNotMatch(r.stderr, /cannot show its window|não pode mostrar a janela/, `${said}: no window was tried`);
    if (lang === 'pt')
      assert.match(r.stderr, new RegExp(`"${args[0]}" não é um comando\\. Você quis dizer "${nearest}"\\?`), said);
    else if (nearest !== null)
      assert.match(r.stderr, new RegExp(`"${args[0]}" is not a command\\. Did you mean "${nearest}"\\?`), said);
    else
      assert.match(r.stderr, /"frobnicate" is not a command\. See/, said);
  }

  // A path or an address still opens the window (which here has no display to open on).
  for (const args of [['/tmp/x.zip'], ['./x.zip'], ['kestrune://open'], ['--juce-something']]) {
    const r = await cli(ana, args);
    assert.equal(r.code, 1, `${args.join(' ')}: ${r.stderr}`);
    assert.match(r.stderr, /cannot show its window/, args.join(' '));
  }
});

test('commands need no display: without one a command runs, and the window says why it cannot open', async () => {
  const list = await cli(ana, ['list']);
  assert.equal(list.code, 3, list.stderr);
  assert.match(list.stderr, /Not signed in/);

  const none = await cli(ana, []);
  assert.equal(none.signal, null);
  assert.equal(none.code, 1);
  assert.match(none.stderr, /cannot show its window: no display is set/);

  // A display number no X server here has taken (other tests' Xvfb pick free ones too).
  let number = 87;
  while (existsSync(`/tmp/.X11-unix/X${number}`) || existsSync(`/tmp/.X${number}-lock`)) number += 1;
  const unreachable = await cli(ana, [], { env: { DISPLAY: `:${number}` } });
  assert.equal(unreachable.signal, null);
  assert.equal(unreachable.code, 1);
  assert.match(unreachable.stderr, new RegExp(`the display ":${number}" cannot be opened`));

  const pt = await cli(ana, [], { env: { LANGUAGE: 'pt' } });
  assert.equal(pt.code, 1);
  assert.match(pt.stderr, /não pode mostrar a janela/);
});

test('the commands load no GUI library; asked for no command, the window\'s program takes the process', async () => {
  // What the dynamic loader starts, dlopen included (LD_DEBUG=libs writes it to standard error).
  const loaded = (stderr) => stderr.split('\n').filter((l) => l.includes('calling init: ')).map((l) => l.replace(/.*calling init: /, ''));
  const gui = /\/lib(X11|xcb|gtk|gdk|webkit2gtk|javascriptcoregtk|atk|secret|glib|gio|gobject|freetype|fontconfig|png|jpeg)[-.\w]*\.so/;
  for (const args of [['--version'], ['--help'], ['list'], ['list', '--json'], ['remove', '--for-me', 'kestrune-summit']]) {
    const r = await cli(ana, args, { env: { LD_DEBUG: 'libs' } });
    const libraries = loaded(r.stderr);
    assert.ok(libraries.some((l) => /libc\.so/.test(l)), `${args.join(' ')}: the loader told what it loaded`);
    assert.deepEqual(libraries.filter((l) => gui.test(l)), [], args.join(' '));
  }

  const window = await cli(ana, [], { env: { LD_DEBUG: 'libs' } });
  assert.equal(window.code, 1);
  assert.match(window.stderr, /cannot show its window: no display is set/);
  assert.ok(loaded(window.stderr).some((l) => /\/libX11\.so/.test(l)), 'the window\'s program answered');
});

test('a program on PATH without the window\'s program beside it runs its commands and says why no window comes', async () => {
  const alone = join(root, 'alone', 'bin');
  await mkdir(alone, { recursive: true });
  await copyFile(program, join(alone, 'kestrune-access'));
  await chmod(join(alone, 'kestrune-access'), 0o755);
  const who = { ...ana, env: { ...ana.env, PATH: `${alone}:/usr/bin:/bin` } };

  const version = await cli(who, ['--version']);
  assert.deepEqual([version.code, version.stdout], [0, 'kestrune-access 1.0.2\n']);
  const none = await cli(who, []);
  assert.equal(none.code, 1);
  assert.match(none.stderr, /its program \S+\/lib\/kestrune-access\/kestrune-access-window cannot be started/);
});

test('a command runs beside an open window instead of being handed to it', async () => {
  const desktop = await Desktop.start();
  try {
    const env = { ...ana.env, DISPLAY: desktop.display };
    const window = startProgram(env);
    await desktop.findWindow('Kestrune Access', { pid: window.pid, timeoutMs: 60000 });

    const list = await cli(ana, ['list'], { env });
    assert.equal(list.code, 3, 'the command itself answered (a hand-over would exit 0)');
    assert.match(list.stderr, /Not signed in/);
    await sleep(300);
    assert.ok(await isRunning(window.pid), 'the window is still open');

    window.kill('SIGTERM');
    await window.exited;
  } finally {
    await desktop.stop();
  }
});
