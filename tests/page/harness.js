// Shared pieces of the page tests: a static server on 127.0.0.1 that serves
// the page sources with test stand-ins for app.js and app.css (so that no
// interface script takes call ids or touches the page), and one Chromium.
'use strict';

const fs = require ('node:fs');
const os = require ('node:os');
const path = require ('node:path');
const http = require ('node:http');
const { chromium } = require ('playwright-core');

const pageDir = process.env.KESTRUNE_PAGE_DIR
    || path.resolve (__dirname, '..', '..', 'manager', 'web');

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

// Files of the temporary fixture folder take the place of page files with the same name.
const fixtures =
{
    'app.js': '',
    'app.css': '',
    // A sandboxed frame has an opaque origin: its local storage is unavailable.
    'sandboxed.html': '<!DOCTYPE html><meta charset="utf-8">'
        + '<iframe sandbox="allow-scripts" src="/index.html?lang=en"></iframe>'
};

async function startServer ()
{
    const fixtureDir = fs.mkdtempSync (path.join (os.tmpdir (), 'kestrune-page-'));

    for (const [name, text] of Object.entries (fixtures))
        fs.writeFileSync (path.join (fixtureDir, name), text);

    const server = http.createServer ((request, response) =>
    {
        const name = new URL (request.url, 'http://127.0.0.1').pathname.slice (1);
        const folders = [fixtureDir, pageDir];
        const file = /^[a-z]+\.[a-z]+$/.test (name)
            ? folders.map ((folder) => path.join (folder, name)).find ((f) => fs.existsSync (f))
            : undefined;

        if (file === undefined)
        {
            response.writeHead (404).end ();
            return;
        }

        // No charset in the header: the document has to declare its own.
        response.writeHead (200, { 'content-type': types[path.extname (file)] || 'application/octet-stream',
                                   'cache-control': 'no-store' });
        response.end (fs.readFileSync (file));
    });

    await new Promise ((resolve) => server.listen (0, '127.0.0.1', resolve));

    return {
        url: (pathAndQuery) => `http://127.0.0.1:${server.address ().port}${pathAndQuery}`,
        close: async () =>
        {
            await new Promise ((resolve) => server.close (resolve));
            fs.rmSync (fixtureDir, { recursive: true, force: true });
        }
    };
}

function launchBrowser ()
{
    const args = ['--disable-background-networking', '--disable-component-update',
                  '--disable-sync', '--no-first-run', '--disable-gpu'];

    if (process.getuid?.() === 0)
        args.push ('--no-sandbox');

    return chromium.launch ({ executablePath: '/usr/bin/chromium', args });
}

// Opens a fresh context (its own local storage) at the given size.
async function openPage (browser, { width = 1280, height = 762, initScript } = {})
{
    const context = await browser.newContext ({ viewport: { width, height } });
    const page = await context.newPage ();

    if (initScript !== undefined)
        await page.addInitScript (initScript);

    return { context, page };
}

/** One static server and one browser for the calling test file, started
    before its tests and closed after them. */
function usePageHarness ()
{
    const { before, after } = require ('node:test');
    const harness = { server: null, browser: null };

    before (async () =>
    {
        harness.server = await startServer ();
        harness.browser = await launchBrowser ();
    });

    after (async () =>
    {
        await harness.browser?.close ();
        await harness.server?.close ();
    });

    return harness;
}

module.exports = { startServer, launchBrowser, openPage, pageDir, usePageHarness };
