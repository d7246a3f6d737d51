// A shared computer as the page sees it, and the check that every row of the
// plugins screen holds what it shows, for the Chromium and the WebKit tests.
import { VERSIONS } from './shop.mjs';

export const copy = (place, version) => ({ place, path: `/${place}/x.vst3`, version });

// ana installed everything for everyone, some of it old; leo has one copy of his own.
export function sharedComputer (extra = {})
{
    const system = (id, version = VERSIONS[id]) => ({ installed: [ copy ('system', version) ], loaded: 'system', previous: [] });

    return {
        copies:
        {
            'kestrune-summit': system ('kestrune-summit'),
            'kestrune-tilt': system ('kestrune-tilt', '1.0'),
            'kestrune-lane': { installed: [ copy ('user', '0.1'), copy ('system', VERSIONS['kestrune-lane']) ], loaded: 'user',
                               previous: [ { place: 'system', version: '0.9' } ] },
            'bolvar-hall': { installed: [ copy ('system', '1.1.0') ], loaded: 'system', previous: [ { place: 'system', version: '1.1.0' } ] },
            ...extra
        },
        flatpak: []
    };
}


// Run in the page: each copy line inside its row, the rows one under the
// other, every button whole and inside the content area.
export function rowProblems()
{
    const problems = [];
    const content = document.querySelector ('main.cont').getBoundingClientRect();
    const rows = Array.from (document.querySelectorAll ('main .lin'));

    rows.forEach ((r, i) =>
    {
        const box = r.getBoundingClientRect();
        const name = r.querySelector ('.nm b').textContent;

        for (const part of r.querySelectorAll ('.nm, .st, .copia, button'))
        {
            const p = part.getBoundingClientRect();

            if (p.top < box.top - 0.5 || p.bottom > box.bottom + 0.5)
                problems.push (`${name}: "${part.textContent}" leaves its row`);
        }

        for (const b of r.querySelectorAll ('button'))
        {
            const p = b.getBoundingClientRect();

            if (b.scrollWidth > b.clientWidth + 1 || p.right > content.right - 39 || p.left < content.left)
                problems.push (`${name}: button "${b.textContent}" is cut`);
        }

        const next = rows[i + 1];

        if (next !== undefined && next.getBoundingClientRect().top < box.bottom - 0.5)
            problems.push (`${name} runs into the next row`);
    });

    return problems;
}
