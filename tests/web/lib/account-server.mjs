// Starts the real account server on its own temporary database, seeds it
// through its admin commands and reads the six-digit codes it mails, either
// from its outbox folder or from a local SMTP sink.
import { spawn, execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { SMTPServer } from 'smtp-server';
import { simpleParser } from 'mailparser';

export function serverBinary()
{
    const bin = process.env.KESTRUNE_ACCOUNT_SERVER_BIN;

    if (! bin)
        throw new Error ('KESTRUNE_ACCOUNT_SERVER_BIN is not set');

    return bin;
}

export async function makeDataFolder()
{
    return fs.mkdtemp (path.join (os.tmpdir(), 'kestrune-web-'));
}

// Runs one admin command; secrets go through standard input only.
export function admin (dataFolder, args, input)
{
    return new Promise ((resolve, reject) =>
    {
        const child = execFile (serverBinary(), [ 'admin', '--data', dataFolder, ...args ],
                                { timeout: 30000 },
                                (error, stdout, stderr) =>
                                {
                                    if (error)
                                        reject (new Error (`admin ${args[0]} failed: ${stderr || error.message}`));
                                    else
                                        resolve (stdout);
                                });

        child.stdin.end (input ?? '');
    });
}

export async function createAccount (dataFolder, email, password)
{
    await admin (dataFolder, [ 'create-account', email, ...(password !== undefined ? [ '--password-stdin' ] : []) ],
                 password);
}

async function startMailSink()
{
    const mails = [];
    const sink = new SMTPServer ({
        authOptional: true,
        disabledCommands: [ 'AUTH', 'STARTTLS' ],
        logger: false,
        onData (stream, session, done)
        {
            simpleParser (stream).then ((parsed) =>
            {
                mails.push ({ to: session.envelope.rcptTo.map ((r) => r.address.toLowerCase()),
                              text: `${parsed.subject ?? ''}\n${parsed.text ?? ''}` });
                done();
            }, done);
        }
    });

    await new Promise ((resolve) => sink.listen (0, '127.0.0.1', resolve));

    return {
        url: `smtp://127.0.0.1:${sink.server.address().port}`,
        mailsTo: async (email) => mails.filter ((m) => m.to.includes (email.toLowerCase())).map ((m) => m.text),
        close: () => new Promise ((resolve) => sink.close (resolve))
    };
}

async function outboxMails (folder, email)
{
    let names = [];

    try
    {
        names = await fs.readdir (folder);
    }
    catch
    {
        return [];
    }

    const found = [];

    for (const name of names)
    {
        const file = path.join (folder, name);
        const [text, stat] = await Promise.all ([ fs.readFile (file, 'utf8'), fs.stat (file) ]);

        if (text.toLowerCase().includes (email.toLowerCase()))
            found.push ({ text, time: stat.mtimeMs, name });
    }

    found.sort ((a, b) => a.time - b.time || a.name.localeCompare (b.name));
    return found.map ((m) => m.text);
}

function codeIn (text)
{
    const match = /(?<!\d)(\d{6})(?!\d)/.exec (text);
    return match ? match[1] : null;
}

// options: { smtp: true } sends the mails to a local SMTP sink instead of the
// outbox; seed(dataFolder) runs before the server starts; port (default: any
// free one).
export async function startAccountServer (options = {})
{
    const dataFolder = await makeDataFolder();

    if (options.seed)
        await options.seed (dataFolder);

    const sink = options.smtp ? await startMailSink() : null;
    const outbox = path.join (dataFolder, 'outbox');
    const args = [ 'serve', '--data', dataFolder, '--listen', '127.0.0.1', '--port', String (options.port ?? 0), '--outbox', outbox ];

    if (sink !== null)
        args.push ('--smtp', sink.url, '--smtp-from', 'access@kestrune.test');

    if (! options.demo)
        args.push ('--no-demo');

    const child = spawn (serverBinary(), args, { stdio: [ 'ignore', 'pipe', 'pipe' ] });
    let stderr = '';
    child.stderr.on ('data', (d) => { stderr += d; });

    const url = await new Promise ((resolve, reject) =>
    {
        const lines = readline.createInterface ({ input: child.stdout });
        const timer = setTimeout (() => reject (new Error ('the account server did not start: ' + stderr)), 20000);

        lines.on ('line', (line) =>
        {
            const match = /^listening on (https?:\/\/127\.0\.0\.1:\d+)$/.exec (line.trim());

            if (match)
            {
                clearTimeout (timer);
                resolve (match[1]);
            }
        });

        child.on ('exit', (code) => { clearTimeout (timer); reject (new Error (`the account server exited (${code}): ${stderr}`)); });
    });

    const mailsTo = sink !== null ? sink.mailsTo : (email) => outboxMails (outbox, email);

    return {
        url,
        dataFolder,
        mailCount: async (email) => (await mailsTo (email)).length,

        // Waits for a mail to the address beyond the first `seen` ones and
        // answers the code it carries.
        async waitForCode (email, seen = 0)
        {
            for (let i = 0; i < 200; ++i)
            {
                const mails = await mailsTo (email);

                if (mails.length > seen)
                {
                    const code = codeIn (mails[mails.length - 1]);

                    if (code !== null)
                        return code;
                }

                await new Promise ((resolve) => setTimeout (resolve, 50));
            }

            throw new Error ('no code mailed to ' + email);
        },

        async stop()
        {
            if (child.exitCode === null)
            {
                const exited = new Promise ((resolve) => child.once ('exit', resolve));
                child.kill ('SIGTERM');
                await exited;
            }

            if (sink !== null)
                await sink.close();

            await fs.rm (dataFolder, { recursive: true, force: true });
        }
    };
}
