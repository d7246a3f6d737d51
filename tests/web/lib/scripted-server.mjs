// A small account server whose answers the test writes itself: for the client
// cases the real server never produces (odd statuses, bodies that are not
// JSON, records holding markup). It records every request it receives.
import http from 'node:http';
import net from 'node:net';

// A loopback address with nothing listening on it: a server that is gone.
export async function deadAddress()
{
    const probe = net.createServer();
    await new Promise ((resolve) => probe.listen (0, '127.0.0.1', resolve));
    const port = probe.address().port;
    await new Promise ((resolve) => probe.close (resolve));
    return `http://127.0.0.1:${port}`;
}

export async function startScriptedServer (routes = {})
{
    const requests = [];
    const server = http.createServer ((req, res) =>
    {
        const chunks = [];
        req.on ('data', (c) => chunks.push (c));
        req.on ('end', async () =>
        {
            const cors = { 'access-control-allow-origin': '*',
                           'access-control-allow-headers': 'content-type, accept-language, authorization',
                           'access-control-allow-methods': 'GET, POST, OPTIONS' };

            if (req.method === 'OPTIONS')
            {
                res.writeHead (204, cors).end();
                return;
            }

            const text = Buffer.concat (chunks).toString ('utf8');
            const record = { method: req.method, path: req.url, headers: req.headers, body: text };
            requests.push (record);

            const route = routes[`${req.method} ${req.url}`];
            const answer = route === undefined ? { status: 404, json: { error: 'not_found' } }
                                               : (typeof route === 'function' ? await route (record) : route);

            // A connection closed without an answer: the page sees a network failure.
            if (answer.drop)
            {
                req.socket.destroy();
                return;
            }

            const headers = { ...cors };
            let body = '';

            if (answer.json !== undefined)
            {
                headers['content-type'] = 'application/json';
                body = JSON.stringify (answer.json);
            }
            else if (answer.text !== undefined)
            {
                headers['content-type'] = answer.type ?? 'text/plain';
                body = answer.text;
            }

            // chunked: the body goes out in pieces with no announced length.
            if (answer.chunked)
            {
                res.writeHead (answer.status ?? 200, headers);

                for (let at = 0; at < body.length; at += 65536)
                    res.write (body.slice (at, at + 65536));

                res.end();
                return;
            }

            res.writeHead (answer.status ?? 200, headers).end (body);
        });
    });

    await new Promise ((resolve) => server.listen (0, '127.0.0.1', resolve));

    return {
        url: `http://127.0.0.1:${server.address().port}`,
        routes,
        requests,
        close: () => new Promise ((resolve) => { server.closeAllConnections(); server.close (resolve); })
    };
}
