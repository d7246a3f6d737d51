// Guards that a one-line slip would remove without any other test noticing:
// a double quote in a server value must not end the attribute it is placed
// in, and a plugin list answered late must not replace a newer one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startScriptedServer } from './lib/scripted-server.mjs';
import { pageSite } from './lib/page-site.mjs';

const pages = pageSite();

const SHOWCASE = { status: 200, json: { plugins: [] } };
const ACCOUNT = { status: 200, json: { email: 'ana@kestrune.test', subscription: { state: 'none' }, purchases: [] } };

function plugin (id, name)
{
    return { id, name, description: 'about', version: '1.0', line: 'bolvar', line_name: 'Bolvar', state: 'owned' };
}

test ('a double quote in an id stays inside its attribute: no attribute of the server\'s making comes out', async () =>
{
    // No "<" in it: the quote alone has to hold.
    const id = 'bolvar-hall" onmouseover="window.__ran=1" data-x="';
    const server = await startScriptedServer ({
        'GET /v1/showcase': SHOWCASE,
        'GET /v1/plugins': { status: 200, json: { plugins: [ plugin (id, 'Bolvar "Hall"') ] } },
        'GET /v1/account': ACCOUNT
    });

    const { page, problems, close } = await pages.open ({ query: { api: server.url, lang: 'en' }, storage: { 'dev.token': 'tok' } });
    await page.waitForSelector ('.lin');

    assert.equal (await page.$$eval ('[onmouseover], [data-x]', (l) => l.length), 0);
    assert.equal (await page.$eval ('.lin [data-action=install]', (b) => b.dataset.id), id);
    await page.hover ('.lin [data-action=install]');
    assert.equal (await page.evaluate (() => window.__ran), undefined);
    assert.equal (await page.textContent ('.lin .nm b'), 'Bolvar "Hall"');
    assert.deepEqual (problems, []);
    await close();
    await server.close();
});

test ('two loads of the plugin list at once: the one sent first and answered last does not replace the newer list', async () =>
{
    let calls = 0;
    let release;
    const held = new Promise ((resolve) => { release = resolve; });

    const server = await startScriptedServer ({
        'GET /v1/showcase': SHOWCASE,
        'GET /v1/account': ACCOUNT,
        'GET /v1/plugins': async () =>
        {
            calls += 1;

            if (calls === 2)
            {
                await held;
                return { status: 200, json: { plugins: [ plugin ('bolvar-hall', 'Older answer') ] } };
            }

            return { status: 200, json: { plugins: [ plugin ('bolvar-hall', calls === 1 ? 'First' : 'Newer answer') ] } };
        }
    });

    const { page, problems, close } = await pages.open ({ query: { api: server.url, lang: 'en' }, storage: { 'dev.token': 'tok' }});
    await page.waitForSelector ('.lin');

    // The first reload waits at the server; the second is answered at once.
    await page.click ('[data-action=tab][data-id=plugins]');
    while (calls < 2)
        await page.waitForTimeout (20);

    await page.click ('[data-action=tab][data-id=plugins]');
    await page.waitForFunction (() => document.querySelector ('.lin .nm b')?.textContent === 'Newer answer');

    // Each load asks the installed versions once its answers are in: the
    // third time is the older answer's, and the page takes it right after.
    release();
    await page.waitForFunction (() => window.__nativeCalls.filter ((c) => c.name === 'copies').length >= 3);
    await page.evaluate (() => new Promise ((resolve) => setTimeout (resolve, 50)));
    assert.equal (await page.textContent ('.lin .nm b'), 'Newer answer');
    assert.deepEqual (problems, []);
    await close();
    await server.close();
});
