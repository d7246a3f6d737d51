// The code mail through a real SMTP relay (a local smtp-server sink).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { tempFolder, startServer } from './helpers.mjs';

const require = createRequire (import.meta.url);
const { SMTPServer } = require ('smtp-server');
const { simpleParser } = require ('mailparser');

function startRelay (t)
{
    const mails = [];
    const waiting = [];
    const relay = new SMTPServer ({
        authOptional: true,
        disabledCommands: ['STARTTLS'],
        logger: false,
        disableReverseLookup: true,
        onData (stream, session, callback)
        {
            simpleParser (stream).then ((mail) =>
            {
                mail.envelopeTo = session.envelope.rcptTo.map ((r) => r.address);
                mail.envelopeFrom = session.envelope.mailFrom.address;
                mails.push (mail);
                waiting.splice (0).forEach ((w) => w ());
                callback ();
            }, callback);
        },
    });
    t.after (() => new Promise ((done) => relay.close (done)));

    return new Promise ((resolve) =>
    {
        relay.listen (0, '127.0.0.1', () => resolve ({
            port: relay.server.address ().port,
            mails,
            next: () => new Promise ((done) => (mails.length ? done () : waiting.push (done))),
        }));
    });
}

test ('the six-digit code goes out through the SMTP relay and nowhere else', async (t) =>
{
    const data = tempFolder (t);
    const relay = await startRelay (t);
    const server = await startServer (t, ['--data', data, '--smtp', `smtp://127.0.0.1:${relay.port}`, '--smtp-from', 'codes@kestrune.test']);

    const start = await fetch (`${server.url}/v1/auth/start`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', 'accept-language': 'pt' },
        body: JSON.stringify ({ email: 'comprador@example.com' }),
    });
    assert.equal (start.status, 204);
    assert.equal (await start.text (), '');

    await relay.next ();
    const mail = relay.mails[0];
    assert.deepEqual (mail.envelopeTo, ['comprador@example.com']);
    assert.equal (mail.envelopeFrom, 'codes@kestrune.test');
    const code = /(\d{6})/.exec (mail.subject)[1];
    assert.match (mail.subject, /^Seu código de acesso: \d{6}$/);
    assert.ok (mail.text.includes (code));

    const verify = await fetch (`${server.url}/v1/auth/verify`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify ({ email: 'comprador@example.com', code }),
    });
    assert.equal (verify.status, 200);
    assert.match ((await verify.json ()).reset_token, /^[0-9a-f]{64}$/);

    assert.equal (existsSync (join (data, 'outbox')), false, 'no outbox with a relay');
    assert.equal (server.stderr ().includes (code), false, 'no code on the console with a relay');
});
