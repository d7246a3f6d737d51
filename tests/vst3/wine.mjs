// Windows programs under Wine for the tests: a fresh prefix in a temporary
// folder, one persistent wineserver for the whole run (each program then
// starts in a fraction of a second), and every program's output in files
// (the first program starts Wine's services, which inherit its standard
// output and error: a pipe to them would never close).
import { spawn } from 'node:child_process';
import { readFile, writeFile, mkdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { openSync, closeSync } from 'node:fs';

/** Runs a Wine tool that may leave a process behind, with no pipe to it. */
function detached(command, args, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, stdio: 'ignore' });
    child.on('error', reject);
    child.on('exit', resolve);
  });
}

export async function startWine(root) {
  const prefix = join(root, 'wineprefix');
  const env = {
    ...process.env,
    WINEPREFIX: prefix,
    WINEDEBUG: '-all',
    // No installer dialogs for Wine's .NET and browser engine: nothing here needs them.
    WINEDLLOVERRIDES: 'mscoree,mshtml=d',
    DISPLAY: '',
  };
  let count = 0;

  /** Runs a Windows program with the input text on its standard input; answers
      { code, stdout, stderr } read from its files. */
  async function wine(program, args = [], { timeoutMs = 120000, extraEnv = {}, input } = {}) {
    const name = `wine-${++count}`;
    const outFile = join(root, `${name}.out`);
    const errFile = join(root, `${name}.err`);
    const inFile = join(root, `${name}.in`);
    await writeFile(inFile, input ?? '', { mode: 0o600 });
    const files = [openSync(inFile, 'r'), openSync(outFile, 'w'), openSync(errFile, 'w')];
    const child = spawn('wine', [program, ...args], { env: { ...env, ...extraEnv }, stdio: files });
    files.forEach(closeSync);
    const code = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`${program} did not end within ${timeoutMs} ms`)); }, timeoutMs);
      child.on('error', reject);
      child.on('exit', (c, signal) => { clearTimeout(timer); resolve(c ?? signal); });
    });
    const answer = { code, stdout: await readFile(outFile, 'utf8'), stderr: await readFile(errFile, 'utf8') };
    await rm(inFile, { force: true });
    return answer;
  }

  // The server first, kept until stop(), on the prefix's folder; then the
  // prefix's contents, made once.
  await mkdir(prefix, { recursive: true });
  await detached('wineserver', ['-p'], env);
  const boot = await wine('wineboot', ['--init'], { timeoutMs: 300000 });
  if (boot.code !== 0) throw new Error(`wineboot ended with ${boot.code}: ${boot.stderr}`);

  // Wine's null graphics driver: windows (JUCE's hidden message window among
  // them) exist without a display, so a program's message loop ends when it
  // quits. The prefix starts again with it, so that its desktop process has it
  // from the first window on.
  await wine('reg', ['add', 'HKCU\\Software\\Wine\\Drivers', '/v', 'Graphics', '/d', 'null', '/f']);
  await detached('wineserver', ['-k'], env);
  await detached('wineserver', ['-w'], env);
  await detached('wineserver', ['-p'], env);
  await wine('wineboot', [], { timeoutMs: 300000 });

  /** A folder of Windows' own naming (%LOCALAPPDATA%, %ProgramFiles%) as a Linux path. */
  async function folder(variable) {
    const echo = await wine('cmd', ['/c', 'echo', `%${variable}%`]);
    const windowsPath = echo.stdout.trim();
    const unix = await wine('winepath', ['-u', windowsPath]);
    return { windows: windowsPath, unix: unix.stdout.trim() };
  }

  return {
    prefix,
    env,
    wine,
    folder,
    /** Ends this prefix's wineserver and every Wine process of the prefix. */
    stop: async () => { await detached('wineserver', ['-k'], env); await detached('wineserver', ['-w'], env); },
  };
}
