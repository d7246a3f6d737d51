// The program's engine, WebKitGTK: MiniBrowser in automation mode under a
// private Xvfb display, driven through WebKitWebDriver with plain W3C
// WebDriver requests over HTTP on 127.0.0.1.
import { spawn } from 'node:child_process';
import fs from 'node:fs/promises';
import net from 'node:net';

const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

async function freePort()
{
    const probe = net.createServer();
    await new Promise ((resolve) => probe.listen (0, '127.0.0.1', resolve));
    const port = probe.address().port;
    await new Promise ((resolve) => probe.close (resolve));
    return port;
}

const pause = (ms) => new Promise ((resolve) => setTimeout (resolve, ms));

function stopChild (child)
{
    if (child.exitCode !== null || child.signalCode !== null)
        return Promise.resolve();

    const exited = new Promise ((resolve) => child.once ('exit', resolve));
    child.kill ('SIGTERM');
    return exited;
}

export async function startWebKit (options = {})
{
    const xvfb = spawn ('Xvfb', [ '-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp' ],
                        { stdio: [ 'ignore', 'ignore', 'ignore', 'pipe' ] });
    const display = await new Promise ((resolve, reject) =>
    {
        let text = '';
        xvfb.stdio[3].on ('data', (d) => { text += d; if (text.includes ('\n')) resolve (text.trim()); });
        xvfb.on ('exit', (code) => reject (new Error ('Xvfb exited with ' + code)));
    });

    const port = await freePort();
    const driver = spawn ('/usr/bin/WebKitWebDriver', [ `--port=${port}`, '--host=127.0.0.1' ],
                          { stdio: 'ignore',
                            env: { ...process.env, DISPLAY: `:${display}`, TZ: options.timeZone ?? 'America/Sao_Paulo',
                                   LANG: 'C.UTF-8', LANGUAGE: options.language ?? 'en' } });
    const base = `http://127.0.0.1:${port}`;

    for (let i = 0; ; ++i)
    {
        try
        {
            const status = await (await fetch (`${base}/status`)).json();

            if (status.value?.ready)
                break;
        }
        catch
        {
            if (i > 100)
                throw new Error ('WebKitWebDriver did not start');
        }

        await pause (50);
    }

    async function request (method, path, body)
    {
        const response = await fetch (base + path, { method, headers: { 'content-type': 'application/json' },
                                                     body: body === undefined ? undefined : JSON.stringify (body) });
        const answer = await response.json();

        if (! response.ok)
            throw new Error (`${method} ${path}: ${answer.value?.error} ${answer.value?.message}`);

        return answer.value;
    }

    return {
        async newSession()
        {
            const created = await request ('POST', '/session', { capabilities: { alwaysMatch: {
                'webkitgtk:browserOptions': { binary: MINIBROWSER, args: [ '--automation' ] } } } });
            return makeSession ((method, path, body) => request (method, `/session/${created.sessionId}${path}`, body));
        },

        async stop()
        {
            await stopChild (driver);
            await stopChild (xvfb);
        }
    };
}

function makeSession (call)
{
    const session =
    {
        call,

        navigate: (url) => call ('POST', '/url', { url }),

        // Runs a function in the page with the given arguments.
        exec: (fn, ...args) => call ('POST', '/execute/sync', { script: `return (${fn}).apply (null, arguments);`, args }),

        // The same for a function that answers a promise: its value.
        execAsync: (fn, ...args) => call ('POST', '/execute/async', {
            script: `const done = arguments[arguments.length - 1]; Promise.resolve ((${fn}).apply (null, Array.prototype.slice.call (arguments, 0, -1))).then (done, (e) => done ({ error: String (e) }));`,
            args }),

        async waitFor (fn, ...args)
        {
            for (let i = 0; i < 200; ++i)
            {
                const value = await session.exec (fn, ...args);

                if (value)
                    return value;

                await pause (50);
            }

            throw new Error ('timed out waiting for ' + fn);
        },

        waitForSelector: (selector) => session.waitFor ((s) => document.querySelector (s) !== null, selector),

        async element (selector)
        {
            const found = await call ('POST', '/element', { using: 'css selector', value: selector });
            return found[ELEMENT];
        },

        // The page redraws its whole root, also after a reload that comes back
        // later: an element found just before that redraw is stale by the click,
        // so find it again.
        async click (selector)
        {
            for (let attempt = 1; ; ++attempt)
            {
                try
                {
                    return await call ('POST', `/element/${await session.element (selector)}/click`, {});
                }
                catch (error)
                {
                    if (attempt >= 5 || ! String (error.message).includes ('stale element reference'))
                        throw error;

                    await pause (50);
                }
            }
        },

        // Types into a field the way a person does, after emptying it.
        async fill (selector, text)
        {
            const id = await session.element (selector);
            await call ('POST', `/element/${id}/clear`, {});

            if (text !== '')
                await call ('POST', `/element/${id}/value`, { text });
        },

        // Key presses sent to whatever has the focus.
        async keys (text)
        {
            const actions = [];

            for (const key of text)
                actions.push ({ type: 'keyDown', value: key }, { type: 'keyUp', value: key });

            await call ('POST', '/actions', { actions: [ { type: 'key', id: 'keyboard', actions } ] });
            await call ('DELETE', '/actions');
        },

        text: (selector) => session.exec ((s) => document.querySelector (s)?.textContent ?? null, selector),

        // Sizes the window so that the page's viewport is exactly w x h.
        async setViewport (width, height)
        {
            for (let i = 0; i < 3; ++i)
            {
                const rect = await call ('GET', '/window/rect');
                const [innerWidth, innerHeight] = await session.exec (() => [ window.innerWidth, window.innerHeight ]);

                if (innerWidth === width && innerHeight === height)
                    return;

                await call ('POST', '/window/rect', { width: rect.width + width - innerWidth, height: rect.height + height - innerHeight });
                await pause (100);
            }

            throw new Error (`cannot make the viewport ${width} x ${height}`);
        },

        async screenshot (file)
        {
            await fs.writeFile (file, Buffer.from (await call ('GET', '/screenshot'), 'base64'));
        },

        close: () => call ('DELETE', '')
    };

    return session;
}
