// Debian's Chromium through playwright-core, and the page opened in a fresh
// context with the browser substitute's query parameters and local storage.
import { chromium } from 'playwright-core';

export async function launchChromium()
{
    const args = [ '--disable-background-networking', '--disable-component-update', '--disable-sync',
                   '--no-first-run', '--disable-gpu' ];

    if (process.getuid?.() === 0)
        args.push ('--no-sandbox');

    return chromium.launch ({ executablePath: '/usr/bin/chromium', args, headless: true });
}

// Records every call the page makes to window.kestruneNative (the browser
// substitute stays the one that answers), and lets a test pick the answer of
// one function, for answers the substitute never gives.
function nativeSpy (answers)
{
    const calls = [];
    let current;

    window.__nativeCalls = calls;

    Object.defineProperty (window, 'kestruneNative',
    {
        configurable: true,
        get: () => current,
        set: (substitute) =>
        {
            current = {};

            for (const [name, fn] of Object.entries (substitute))
            {
                current[name] = (...args) =>
                {
                    calls.push ({ name, args: JSON.parse (JSON.stringify (args)) });

                    if (Object.prototype.hasOwnProperty.call (answers, name))
                        return Promise.resolve (answers[name]);

                    return fn (...args);
                };
            }
        }
    });
}

export function pageAddress (site, query)
{
    const params = new URLSearchParams();

    for (const [key, value] of Object.entries (query))
        if (value !== undefined && value !== null)
            params.set (key, value);

    return `${site}/index.html?${params}`;
}

// options: query (api, lang, showcase, installError), storage (dev.* values),
// answers (native answers to force), locale, timezoneId.
export async function openPage (browser, siteServer, options = {})
{
    const site = typeof siteServer === 'string' ? siteServer : siteServer.url;
    const context = await browser.newContext ({
        viewport: { width: 1280, height: 762 },
        locale: options.locale ?? 'en-US',
        timezoneId: options.timezoneId ?? 'America/Sao_Paulo'
    });

    await context.addInitScript (nativeSpy, options.answers ?? {});
    const page = await context.newPage();
    const problems = [];
    page.on ('pageerror', (e) => problems.push (String (e)));

    if (options.storage)
    {
        await page.goto (`${site}/blank`);
        await page.evaluate ((storage) =>
        {
            for (const [key, value] of Object.entries (storage))
                localStorage.setItem (key, JSON.stringify (value));
        }, options.storage);
    }

    if (options.beforeLoad)
        await options.beforeLoad (page);

    await page.goto (pageAddress (site, options.query ?? {}));

    if (options.wait !== false)
        await page.waitForFunction (() => document.getElementById ('app').childElementCount > 0);

    return {
        context,
        page,
        problems,
        nativeCalls: (name) => page.evaluate ((n) => window.__nativeCalls.filter ((c) => ! n || c.name === n), name),
        stored: (key) => page.evaluate ((k) => JSON.parse (localStorage.getItem (k)), key),
        close: () => context.close()
    };
}
