// The page served from its folder and one Chromium for all the tests of a file:
// made before the first test and closed after the last; open() opens a fresh
// page on them (openPage's options).
import { before, after } from 'node:test';
import { startStaticServer } from './static-server.mjs';
import { launchChromium, openPage } from './chromium.mjs';
import { webRoot } from './setting.mjs';

export function pageSite()
{
    let site;
    let browser;

    before (async () =>
    {
        site = await startStaticServer (webRoot());
        browser = await launchChromium();
    });

    after (async () =>
    {
        await browser?.close();
        await site?.close();
    });

    return { open: (options) => openPage (browser, site, options) };
}
