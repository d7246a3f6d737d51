// A proxy on 127.0.0.1 in front of the real account server, for answers that
// come late: a chosen request is held, before it reaches the server or after
// the server has answered it, until the test lets it go; or it is answered
// with a failure instead. Every request that passes is recorded.
import http from 'node:http';

const CORS = { 'access-control-allow-origin': '*' };

function matches (rule, record)
{
    return ! rule.used
        && rule.method === record.method
        && rule.path === record.path
        && (rule.token === undefined || record.authorization === `Bearer ${rule.token}`);
}

function forward (target, req, body)
{
    return new Promise ((resolve, reject) =>
    {
        const url = new URL (req.url, target);
        const out = http.request (url, { method: req.method, headers: { ...req.headers, host: url.host } }, (res) =>
        {
            const chunks = [];
            res.on ('data', (c) => chunks.push (c));
            res.on ('end', () => resolve ({ status: res.statusCode, headers: res.headers, body: Buffer.concat (chunks) }));
        });
        out.on ('error', reject);
        out.end (body);
    });
}

export async function startDelayProxy (target)
{
    const rules = [];
    const requests = [];

    const server = http.createServer ((req, res) =>
    {
        const chunks = [];
        req.on ('data', (c) => chunks.push (c));
        req.on ('end', async () =>
        {
            const body = Buffer.concat (chunks);
            const record = { method: req.method, path: req.url, authorization: req.headers.authorization };

            if (req.method !== 'OPTIONS')
                requests.push (record);

            const rule = rules.find ((r) => matches (r, record));
            let status = 0;

            if (rule !== undefined)
            {
                rule.used = rule.fail === undefined;
                rule.arrive();
            }

            try
            {
                if (rule?.fail !== undefined)
                {
                    if (rule.fail.drop)
                        req.socket.destroy();
                    else
                        res.writeHead (rule.fail.status, { ...CORS, 'content-type': 'text/plain' }).end (rule.fail.text ?? '');

                    status = rule.fail.status ?? 0;
                    return;
                }

                if (rule?.stage === 'request')
                    await rule.gate;

                const answer = await forward (target, req, body);

                if (rule?.stage === 'response')
                    await rule.gate;

                res.writeHead (answer.status, answer.headers).end (answer.body);
                status = answer.status;
            }
            catch
            {
                req.socket.destroy();
            }
            finally
            {
                rule?.finish (status);
            }
        });
    });

    await new Promise ((resolve) => server.listen (0, '127.0.0.1', resolve));

    function addRule (match, extra)
    {
        const rule = { ...match, ...extra, used: false };
        rule.arrived = new Promise ((resolve) => { rule.arrive = resolve; });
        rule.done = new Promise ((resolve) => { rule.finish = resolve; });
        rule.gate = new Promise ((resolve) => { rule.release = resolve; });
        rules.push (rule);
        return rule;
    }

    return {
        url: `http://127.0.0.1:${server.address().port}`,
        requests,

        // Holds the next request that matches { method, path, token? } at
        // `stage`, "request" (before the server sees it) or "response" (the
        // server's answer kept back). Answers { arrived, release(), done },
        // done settling with the status passed on.
        hold (match, stage)
        {
            const rule = addRule (match, { stage });
            return { arrived: rule.arrived, done: rule.done, release: () => rule.release() };
        },

        // Answers every matching request with { status, text } or { drop: true }
        // (the browser tries a dropped request again) until end() is called.
        fail (match, answer)
        {
            const rule = addRule (match, { fail: answer });
            return { end: () => { rule.used = true; } };
        },

        close: () => new Promise ((resolve) => { server.closeAllConnections(); server.close (resolve); })
    };
}
