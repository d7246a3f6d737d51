import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, writeFile, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram } from './desktop.mjs';

// The helper roles never open a window, so no display is given: a role that
// tried to would fail instead of passing by accident.
// Each run gets a fresh home, handed to the check and removed afterwards.
async function helper(args, check) {
  const home = await mkdtemp(join(tmpdir(), 'kestrune-cli-'));
  try {
    const env = { PATH: process.env.PATH, HOME: home, XDG_CONFIG_HOME: join(home, 'config'), XDG_RUNTIME_DIR: home };
    const child = startProgram(env, args);
    const code = await child.exited;
    await check({ code, stdout: child.stdoutText, home });
  } finally {
    await rm(home, { recursive: true, force: true });
  }
}

test('the install helper refuses a missing or relative job path without touching files', async () => {
  for (const args of [['--install-system'], ['--install-system', 'job.json'], ['--install-system', ''],
                      ['--install-file', '/a.zip', 'bolvar-hall', '--install-system']]) {
    await helper(args, async ({ code, stdout, home }) => {
      assert.equal(code, 1, args.join(' '));
      assert.equal(stdout, '', args.join(' '));
      assert.deepEqual((await readdir(home)).sort(), [], args.join(' '));
    });
  }
});

test('a quoted absolute job path is used without its quotes', async () => {
  const folder = await mkdtemp(join(tmpdir(), 'kestrune-job-'));
  const job = join(folder, 'job-1.json');
  await writeFile(job, '{"items": []}');

  for (const quoted of [`"${job}"`, `'${job}'`, `"${job}`]) {
    await helper(['--install-system', quoted], ({ code }) => assert.equal(code, 1));
    // An empty job is refused with a result file beside it, so the path was read.
    assert.deepEqual((await readdir(folder)).sort(), ['job-1.json', 'job-1.json.result'], quoted);
    await rm(`${job}.result`);
  }

  await rm(folder, { recursive: true, force: true });
});

test('the local-archive mode prints one line', async () => {
  for (const args of [['--install-file'], ['--install-file', 'relative.zip', 'kestrune-summit'],
                      ['--install-file', '/nonexistent/archive.zip', 'kestrune-summit'],
                      ['--install-file', '/nonexistent/archive.zip']]) {
    await helper(args, ({ code, stdout }) => {
      assert.equal(code, 1, args.join(' '));
      assert.equal(stdout, 'install_failed\n', args.join(' '));
    });
  }
});
