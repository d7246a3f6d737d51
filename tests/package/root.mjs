// A clean Debian system root built from this machine's own apt sources, for
// installing the package as a user would. The test process runs in a private
// mount namespace: every mount made here ends with it, and the machine's apt
// cache is only read (through an overlay whose upper layer is temporary).
import { spawn, execFile } from 'node:child_process';
import { mkdtemp, mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/** Runs a command; resolves its standard output, or rejects with what it
    said. `input` is written to its standard input. */
export function run(command, args, { input, timeout = 600000, ...options } = {}) {
  return new Promise((resolve, reject) => {
    const child = execFile(command, args, { maxBuffer: 64 << 20, timeout, ...options }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${command} ${args.join(' ')} failed (${error.code ?? error.signal}):\n${stdout}${stderr}`));
      else resolve(stdout);
    });
    child.stdin.on('error', () => {});   // a command that reads nothing may be gone already
    if (input === undefined) child.stdin.end(); else child.stdin.end(input);
  });
}

async function hostListsPresent() {
  try { return (await readdir('/var/lib/apt/lists')).some((name) => /_Packages(\.\w+)?$/.test(name)); } catch { return false; }
}

export class SystemRoot {
  static async create() {
    const root = new SystemRoot();
    root.work = await mkdtemp(join(process.env.TMPDIR || tmpdir(), 'kestrune-root-'));
    root.path = join(root.work, 'root');
    for (const folder of ['root', 'cache-upper', 'cache-work'])
      await mkdir(join(root.work, folder));

    // The machine's own sources and, when it has them, its package lists, so
    // the root holds what `apt install` here would have; downloads land in the
    // overlay, never in the machine's cache.
    const overlay = `lowerdir=/var/cache/apt/archives,upperdir=${join(root.work, 'cache-upper')},workdir=${join(root.work, 'cache-work')}`;
    const lists = await hostListsPresent();
    await run('mmdebstrap', [
      '--variant=minbase', '--mode=root', '--quiet',
      '--skip=essential/unlink', '--skip=cleanup/apt/cache', '--skip=cleanup/apt/lists',
      ...(lists ? ['--skip=update'] : []),
      '--setup-hook=mkdir -p "$1/var/cache/apt/archives" "$1/var/lib/apt/lists"',
      `--setup-hook=mount -t overlay overlay -o ${overlay} "$1/var/cache/apt/archives"`,
      ...(lists ? ['--setup-hook=cp -a /var/lib/apt/lists/. "$1/var/lib/apt/lists/"'] : []),
      '--customize-hook=umount "$1/var/cache/apt/archives"',
      '--include=passwd',
      'bookworm', root.path, ...(await sourceFiles()),
    ]);
    root.overlay = overlay;
    await root.mountAll();
    // Services never start from a package's scripts in here.
    await writeFile(join(root.path, 'usr/sbin/policy-rc.d'), '#!/bin/sh\nexit 101\n', { mode: 0o755 });
    return root;
  }

  async mountAll() {
    const p = this.path;
    this.mounts = [];
    const mount = async (args, target) => { await run('mount', [...args, target]); this.mounts.push(target); };
    await mount(['-t', 'overlay', 'overlay', '-o', this.overlay], join(p, 'var/cache/apt/archives'));
    await mount(['-t', 'proc', 'proc'], join(p, 'proc'));
    await mkdir(join(p, 'dev/shm'), { recursive: true });
    await mount(['-t', 'tmpfs', '-o', 'mode=1777', 'tmpfs'], join(p, 'dev/shm'));
    await mount(['-t', 'tmpfs', '-o', 'mode=0755', 'tmpfs'], join(p, 'run'));
  }

  /** Makes the host's X display socket reachable inside (a file bind, never a folder). */
  async shareDisplay(number) {
    const socket = join(this.path, 'tmp/.X11-unix', `X${number}`);
    await mkdir(join(this.path, 'tmp/.X11-unix'), { recursive: true, mode: 0o1777 });
    await writeFile(socket, '');
    await run('mount', ['--bind', `/tmp/.X11-unix/X${number}`, socket]);
    this.mounts.push(socket);
  }

  /** Runs a command inside, as root or as the given user. */
  chroot(args, { user, env, ...options } = {}) {
    return run('/usr/sbin/chroot', [...(user ? [`--userspec=${user}:${user}`] : []), this.path, ...args],
               { env: env ?? { PATH: '/usr/sbin:/usr/bin:/sbin:/bin', LC_ALL: 'C.UTF-8' }, ...options });
  }

  apt(args) {
    return this.chroot(['env', 'DEBIAN_FRONTEND=noninteractive', 'apt-get', '-y', '-q', '--no-install-recommends', ...args]);
  }

  /** Every path of the root's own file system, less what changes by itself. */
  async paths() {
    const text = await run('find', [this.path, '-xdev', '-printf', '%P\\n']);
    return new Set(text.split('\n').filter((line) => line && !/^(tmp|var\/cache|var\/lib\/apt|var\/lib\/dpkg|var\/log|dev)(\/|$)/.test(line)));
  }

  inside(path) { return join(this.path, path); }

  async stop() {
    // Unmount everything before a single file is removed; when anything is
    // still mounted below the root, leave the folder rather than risk it.
    for (const target of (this.mounts ?? []).reverse())
      await run('umount', ['-l', target]).catch(() => {});
    const mounted = (await readFile('/proc/self/mountinfo', 'utf8')).split('\n')
      .some((line) => line.split(' ')[4]?.startsWith(this.path));
    if (!mounted && this.work)
      await rm(this.work, { recursive: true, force: true });
  }
}

/** The machine's apt source files, pasted into the root as they are. */
async function sourceFiles() {
  const files = [];
  try { if ((await readFile('/etc/apt/sources.list', 'utf8')).match(/^\s*deb\s/m)) files.push('/etc/apt/sources.list'); } catch {}
  try {
    for (const name of (await readdir('/etc/apt/sources.list.d')).sort())
      if (name.endsWith('.list') || name.endsWith('.sources')) files.push(join('/etc/apt/sources.list.d', name));
  } catch {}
  return files;
}

/** Starts a long-lived process; .exited resolves its exit code or signal. */
export function start(command, args, options = {}) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
  child.output = '';
  child.stdout?.on('data', (chunk) => { child.output += chunk; });
  child.stderr?.on('data', (chunk) => { child.output += chunk; });
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal ?? code)));
  return child;
}
