// Where the staged page and the test artefacts live (set by CTest).
import fs from 'node:fs';
import path from 'node:path';

export function webRoot()
{
    const root = process.env.KESTRUNE_WEB_ROOT;

    if (! root || ! fs.existsSync (path.join (root, 'index.html')))
        throw new Error ('KESTRUNE_WEB_ROOT must name the staged page folder (build the kestrune_web_assets target)');

    return root;
}

export function artifactsFolder()
{
    const folder = process.env.KESTRUNE_WEB_ARTIFACTS || path.join (process.cwd(), 'test-artifacts', 'web');
    fs.mkdirSync (folder, { recursive: true });
    return folder;
}
