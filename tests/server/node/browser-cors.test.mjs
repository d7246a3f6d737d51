// What a real browser allows: pages at the allowed origins read the answers,
// a page at another origin is refused before its request is sent.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { admin, tempFolder, startServer } from './helpers.mjs';

const require = createRequire (import.meta.url);
const { chromium } = require ('playwright-core');

function servePage (t, host)
{
    const page = createServer ((req, res) =>
    {
        res.writeHead (200, { 'content-type': 'text/html' });
        res.end ('<!doctype html><title>page</title>');
    });
    t.after (() => new Promise ((done) => page.close (done)));
    return new Promise ((resolve) => page.listen (0, host, () => resolve (`http://${host}:${page.address ().port}`)));
}

// Runs inside the page: signs in, reads the plugin list and a download's digest.
async function useServer (api)
{
    try
    {
        const headers = { 'content-type': 'application/json', 'accept-language': 'en' };
        const login = await fetch (api + '/v1/auth/login', {
            method: 'POST', headers, body: JSON.stringify ({ email: 'ana@example.com', password: 'a long enough passphrase' }),
        });
        const { token } = await login.json ();
        const signed = { ...headers, authorization: 'Bearer ' + token };
        const plugins = await (await fetch (api + '/v1/plugins', { headers: signed })).json ();
        const download = await fetch (api + '/v1/download/bolvar-hall/linux', { headers: signed });
        const wrong = await fetch (api + '/v1/auth/login', {
            method: 'POST', headers, body: JSON.stringify ({ email: 'ana@example.com', password: 'wrong' }),
        });
        return {
            ids: plugins.plugins.map ((p) => p.id),
            digest: download.headers.get ('x-sha256'),
            size: (await download.arrayBuffer ()).byteLength,
            wrong: [wrong.status, (await wrong.json ()).error],
        };
    }
    catch (e)
    {
        return { failed: e.name };
    }
}

test ('the browser lets allowed origins in and keeps others out', async (t) =>
{
    const data = tempFolder (t);
    admin (data, ['create-account', 'ana@example.com', '--password-stdin'], 'a long enough passphrase\n');
    admin (data, ['purchase', 'ana@example.com', 'bolvar-hall']);
    admin (data, ['publish', 'bolvar-hall', 'linux', '1.6.1', '--signing-key', process.env.KESTRUNE_TEST_PUBLISHER_KEY]);
    const server = await startServer (t, ['--data', data, '--no-demo']);

    const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-gpu'];
    if (process.getuid?.() === 0)
        args.push ('--no-sandbox');
    const browser = await chromium.launch ({ executablePath: '/usr/bin/chromium', args, headless: true });
    t.after (() => browser.close ());

    for (const host of ['127.0.0.1', 'localhost'])
    {
        const page = await browser.newPage ();
        await page.goto (await servePage (t, host));
        const result = await page.evaluate (useServer, server.url);
        assert.deepEqual (result.ids, ['bolvar-hall'], host);
        assert.match (result.digest, /^[0-9a-f]{64}$/);
        assert.ok (result.size > 0);
        assert.deepEqual (result.wrong, [401, 'wrong_email_or_password']);
    }

    const foreign = await browser.newPage ();
    await foreign.goto (await servePage (t, '127.0.0.2'));
    assert.deepEqual (await foreign.evaluate (useServer, server.url), { failed: 'TypeError' });
});
