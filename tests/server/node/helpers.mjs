// Starts the real account server program and the real admin commands.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const serverExe = process.env.KESTRUNE_SERVER_EXE;

export function tempFolder (t)
{
    const dir = mkdtempSync (join (tmpdir (), 'kestrune-server-'));
    t.after (() => rmSync (dir, { recursive: true, force: true }));
    return dir;
}

export function admin (data, args, input = '')
{
    const r = spawnSync (serverExe, ['admin', '--data', data, ...args], { input, encoding: 'utf8' });
    if (r.status !== 0)
        throw new Error (`admin ${args.join (' ')} failed: ${r.stderr}`);
}

/** Starts `serve` on a free port; resolves with { url, stderr () } once it listens. */
export function startServer (t, args)
{
    const child = spawn (serverExe, ['serve', '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let err = '';
    child.stderr.on ('data', (d) => { err += d; });
    t.after (() => new Promise ((done) =>
    {
        if (child.exitCode !== null)
            return done ();
        child.on ('exit', done);
        child.kill ('SIGTERM');
    }));

    return new Promise ((resolve, reject) =>
    {
        let out = '';
        child.stdout.on ('data', (d) =>
        {
            out += d;
            const m = /^listening on (https?:\/\/127\.0\.0\.1:\d+)\n/.exec (out);
            if (m)
                resolve ({ url: m[1], stderr: () => err });
        });
        child.on ('exit', (code) => reject (new Error (`server exited ${code}: ${err}`)));
    });
}
