// Serves the staged page folder on 127.0.0.1 at an ephemeral port, so that the
// page's relative paths (img/..., fonts/...) resolve as they do in the program.
import http from 'node:http';
import fs from 'node:fs/promises';
import path from 'node:path';

const TYPES =
{
    '.html': 'text/html; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.svg': 'image/svg+xml',
    '.jpg': 'image/jpeg',
    '.png': 'image/png',
    '.woff2': 'font/woff2'
};

export async function startStaticServer (rootFolder)
{
    const root = path.resolve (rootFolder);

    const server = http.createServer (async (req, res) =>
    {
        const url = new URL (req.url, 'http://127.0.0.1');

        // An empty page of the same origin, to prepare local storage on.
        if (url.pathname === '/blank')
        {
            res.writeHead (200, { 'content-type': 'text/html; charset=utf-8' }).end ('<!DOCTYPE html><title>blank</title>');
            return;
        }
        const relative = decodeURIComponent (url.pathname === '/' ? '/index.html' : url.pathname);
        const file = path.resolve (root, '.' + relative);

        if (file !== root && ! file.startsWith (root + path.sep))
        {
            res.writeHead (403).end();
            return;
        }

        try
        {
            const body = await fs.readFile (file);
            res.writeHead (200, { 'content-type': TYPES[path.extname (file)] || 'application/octet-stream',
                                  'cache-control': 'no-store' });
            res.end (body);
        }
        catch
        {
            res.writeHead (404).end();
        }
    });

    await new Promise ((resolve) => server.listen (0, '127.0.0.1', resolve));

    return {
        url: `http://127.0.0.1:${server.address().port}`,
        close: () => new Promise ((resolve) => { server.closeAllConnections(); server.close (resolve); })
    };
}
