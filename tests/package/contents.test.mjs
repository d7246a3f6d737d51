// The package file itself: where everything lands, what it declares, and what
// lintian and the desktop's validators say about it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const deb = process.env.KESTRUNE_DEB;
let tree;

before(async () => {
  tree = await mkdtemp(join(tmpdir(), 'kestrune-deb-'));
  await run('dpkg-deb', ['-x', deb, tree]);
});
after(async () => { await rm(tree, { recursive: true, force: true }); });

const field = async (name) => (await run('dpkg-deb', ['-f', deb, name])).stdout.trim();

test('everything below /usr, the programs stripped, the polkit action pointed at the one on PATH', async () => {
  const { stdout } = await run('dpkg-deb', ['-c', deb]);
  const paths = stdout.split('\n').filter(Boolean).map((line) => line.split(/\s+/).slice(5).join(' '));
  assert.ok(paths.every((p) => p === './' || p.startsWith('./usr/')), paths.join('\n'));
  assert.ok(!paths.some((p) => p.startsWith('./usr/local')));

  for (const path of ['usr/bin/kestrune-access', 'usr/lib/kestrune-access/kestrune-access-window',
                      'usr/share/applications/kestrune-access.desktop',
                      'usr/share/metainfo/com.kestrune.access.metainfo.xml',
                      'usr/share/polkit-1/actions/com.kestrune.access.policy',
                      'usr/share/doc/kestrune-access/copyright', 'usr/share/doc/kestrune-access/changelog.gz',
                      'usr/share/man/man1/kestrune-access.1.gz'])
    assert.ok((await stat(join(tree, path))).isFile(), path);

  // The web view's host in the package's own lib folder, where the program looks for it.
  const host = await stat(join(tree, 'usr/lib/kestrune-access/kestrune-webview-host'));
  assert.ok(host.isFile() && (host.mode & 0o111) === 0o111, 'the web view host is an executable file');

  for (const path of ['usr/bin/kestrune-access', 'usr/lib/kestrune-access/kestrune-access-window',
                      'usr/lib/kestrune-access/kestrune-webview-host']) {
    const { stdout: sections } = await run('readelf', ['-S', '-W', join(tree, path)]);
    assert.doesNotMatch(sections, /\.symtab|\.debug_|\.comment/, path);
  }

  const action = await readFile(join(tree, 'usr/share/polkit-1/actions/com.kestrune.access.policy'), 'utf8');
  assert.match(action, /<annotate key="org.freedesktop.policykit.exec.path">\/usr\/bin\/kestrune-access<\/annotate>/);

  for (const size of [16, 32, 48, 256]) {
    const { stdout: dims } = await run('identify', ['-format', '%wx%h', join(tree, `usr/share/icons/hicolor/${size}x${size}/apps/kestrune-access.png`)]);
    assert.equal(dims, `${size}x${size}`);
  }
});

test('control fields: computed and run-time dependencies, a maintainer to write to, a description', async () => {
  const depends = (await field('Depends')).split(/,\s*/);
  // Loaded or started at run time: the web view, libcurl, the Secret Service's library, the prompt, the opener.
  for (const needed of ['libwebkit2gtk-4.1-0', 'libcurl4', 'libsecret-1-0', 'pkexec', 'xdg-utils'])
    assert.ok(depends.includes(needed), `${needed} in ${depends}`);
  // Found by dpkg-shlibdeps in the programs' own links, with their versions.
  for (const library of ['libc6', 'libsodium23', 'libssl3', 'libatk-bridge2.0-0'])
    assert.ok(depends.some((d) => d.startsWith(`${library} (>= `)), `${library} in ${depends}`);

  assert.match(await field('Maintainer'), /^[^<>]+ <[^<>@\s]+@[^<>@\s]+\.[a-z]+>$/);
  const description = (await field('Description')).split('\n');
  assert.ok(description.length > 3, 'an extended description');
  assert.ok(description.every((line) => line.length <= 80));
  assert.equal(await field('Section'), 'sound');
});

test('the desktop entry, the metainfo and the changelog agree with the package', async () => {
  const version = await field('Version');
  const entry = join(tree, 'usr/share/applications/kestrune-access.desktop');
  await run('desktop-file-validate', [entry]);
  const text = await readFile(entry, 'utf8');
  assert.match(text, /^Exec=kestrune-access$/m);
  assert.match(text, /^StartupWMClass=Kestrune Access$/m);
  assert.match(text, /^Icon=kestrune-access$/m);

  const metainfo = join(tree, 'usr/share/metainfo/com.kestrune.access.metainfo.xml');
  await run('appstreamcli', ['validate', '--no-net', metainfo]);
  const xml = await readFile(metainfo, 'utf8');
  assert.match(xml, /<launchable type="desktop-id">kestrune-access\.desktop<\/launchable>/);
  assert.equal(xml.match(/<release version="([^"]+)"/)[1], version, 'the newest release is this one');

  const { stdout: changelog } = await run('sh', ['-c', 'gzip -dc "$1" | dpkg-parsechangelog -l - -S Version', 'sh',
                                                 join(tree, 'usr/share/doc/kestrune-access/changelog.gz')]);
  assert.equal(changelog.trim(), version);
});

test('lintian reports no error', async () => {
  // lintian warns when it runs as root; what it says about the package follows.
  const { stdout } = await run('lintian', ['--info', '--display-info', '--pedantic', deb], { maxBuffer: 16 << 20 })
    .catch((error) => ({ stdout: error.stdout }));
  console.log(stdout);
  assert.deepEqual(stdout.split('\n').filter((line) => /^E: /.test(line)), []);
});
