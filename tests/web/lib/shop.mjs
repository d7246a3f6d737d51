// The accounts every real-server test file starts from, made through the
// server's admin commands before it starts.
import { admin, createAccount } from './account-server.mjs';

export const PASSWORD = 'Plum-Orbit-Quartz-2291';

// Noon in Brasília (the browsers run in that zone), so the day is the same
// in every zone a developer may sit in.
export const at = (isoDay) => Date.parse (`${isoDay}T15:00:00Z`);

export const VERSIONS =
{
    'kestrune-summit': '1.4.2', 'kestrune-tilt': '2.1.0', 'kestrune-lane': '1.0.3', 'kestrune-press': '3.2.1',
    'bolvar-chant': '1.1.0', 'bolvar-clamp': '2.0.4', 'bolvar-hall': '1.6.0', 'bolvar-echo': '1.2.2',
    'quillon-stack': '1.0.0'
};

// Signed-in accounts with a password, by subscription state; `fresh` ones
// have no password yet (first access).
export const ACCOUNTS =
{
    active: 'ana@kestrune.test',
    ending: 'caio@kestrune.test',
    none: 'duda@kestrune.test'
};

export async function seedShop (dataFolder, { withPassword = [], fresh = [] } = {})
{
    for (const [id, version] of Object.entries (VERSIONS))
        await admin (dataFolder, [ 'publish', id, 'linux', version, '--signing-key', process.env.KESTRUNE_TEST_PUBLISHER_KEY ]);

    for (const email of [ ...Object.values (ACCOUNTS), ...withPassword ])
        await createAccount (dataFolder, email, PASSWORD);

    for (const email of fresh)
        await createAccount (dataFolder, email);

    await admin (dataFolder, [ 'subscription', ACCOUNTS.active, 'active', '--next-charge', String (at ('2027-01-01')) ]);
    await admin (dataFolder, [ 'purchase', ACCOUNTS.active, 'kestrune-summit', '--at', String (at ('2026-12-01')) ]);
    await admin (dataFolder, [ 'purchase', ACCOUNTS.active, 'bolvar-hall', '--at', String (at ('2026-03-11')) ]);
    await admin (dataFolder, [ 'courtesy', ACCOUNTS.active, 'quillon-stack' ]);

    await admin (dataFolder, [ 'subscription', ACCOUNTS.ending, 'ending', '--ends', String (at ('2027-02-21')) ]);
    await admin (dataFolder, [ 'purchase', ACCOUNTS.ending, 'bolvar-echo', '--at', String (at ('2026-05-31')) ]);
}

// A session token for the account, asked of the server directly, as another
// sign-in would.
export async function tokenFor (serverUrl, email, password = PASSWORD)
{
    const response = await fetch (`${serverUrl}/v1/auth/login`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify ({ email, password })
    });
    const body = await response.json();

    if (! response.ok || typeof body.token !== 'string')
        throw new Error (`sign-in of ${email} failed: ${response.status}`);

    return body.token;
}
