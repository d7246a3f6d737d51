// The web view's host program alone, driven over its two channels the way the
// program's JUCE web view drives it (a message is its length in bytes as a
// native 64-bit number, then JSON): the page asked for through the program's
// resource provider and its navigation decision, the page's messages and the
// answers to scripts in UTF-8, a malformed message passed over, only the
// answers the program waits for, and its end when told to quit or when the
// program has gone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { Desktop, waitUntil } from './desktop.mjs';

const hostProgram = process.env.KESTRUNE_WEB_VIEW_HOST;
let desktop;
before(async () => { desktop = await Desktop.start(); });
after(async () => { await desktop?.stop(); });

const frame = (text) => {
  const body = Buffer.from(text, 'utf8');
  const length = Buffer.alloc(8);
  length.writeBigUInt64LE(BigInt(body.length));
  return Buffer.concat([length, body]);
};

/** The host with fd 3 as its input and fd 4 as its output. */
async function startHost(name) {
  const env = await desktop.makeUser(name);
  const child = spawn(hostProgram, ['--juce-gtkwebkitfork-child', '3', '4'], { env, stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal ?? code)));
  let received = Buffer.alloc(0);
  const messages = [];
  let windowId = null;
  child.stdio[4].on('data', (chunk) => {
    received = Buffer.concat([received, chunk]);
    if (windowId === null && received.length >= 8) { windowId = received.readBigUInt64LE(0); received = received.subarray(8); }
    while (windowId !== null && received.length >= 8) {
      const length = Number(received.readBigUInt64LE(0));
      if (received.length < 8 + length) break;
      messages.push(JSON.parse(received.subarray(8, 8 + length).toString('utf8')));
      received = received.subarray(8 + length);
    }
  });
  const send = (cmd, params) => child.stdio[3].write(frame(JSON.stringify(params === undefined ? { cmd } : { cmd, params })));
  const next = async (cmd) => {
    const message = await waitUntil(() => { const i = messages.findIndex((m) => m.cmd === cmd); return i >= 0 ? messages.splice(i, 1)[0] : null; },
                                    30000, `"${cmd}" from the host in ${JSON.stringify(messages)}`);
    return message.params;
  };
  return { child, exited, send, next, messages, windowId: () => windowId };
}

const page = `<!doctype html><meta charset="utf-8"><title>Página</title>
<script>window.__JUCE__.postMessage(JSON.stringify({ text: 'Instalação concluída ✓' }));</script>`;

test('the page through the program\'s provider, its messages and script answers in UTF-8, and quit', async () => {
  const host = await startHost('host-page');
  host.send('init', { nativeIntegrationsEnabled: true, userAgent: '', userScript: '', allowedOrigin: '', backgroundColour: 'ff0f0f10' });
  // A message that is not JSON is passed over; the ones after it still count.
  host.child.stdio[3].write(frame('{ not json'));
  host.send('goToURL', { url: 'juce://juce.backend/' });

  await waitUntil(() => host.windowId(), 30000, "the host's window id");
  assert.ok(host.windowId() > 0n);

  const navigation = await host.next('pageAboutToLoad');
  assert.equal(navigation.url, 'juce://juce.backend/');
  host.send('decision', { decision_id: navigation.decision_id, allow: true });

  const request = await host.next('resourceRequest');
  assert.equal(request.path, '/');
  host.send('resourceRequestResponse', { requestId: request.requestId,
                                         resource: { engaged: true, value: { data: Buffer.from(page).toString('base64'), mimeType: 'text/html; charset=utf-8' } } });

  assert.deepEqual(JSON.parse(await host.next('invokeCallback')), { text: 'Instalação concluída ✓' });
  assert.equal((await host.next('pageFinishedLoading')).url, 'juce://juce.backend/');

  // Only the evaluation that asks for an answer gets one, whole and in UTF-8.
  host.send('evaluateJavascript', { script: 'document.title = "sem resposta"', requireCallback: false });
  host.send('evaluateJavascript', { script: 'document.title + " · ação"', requireCallback: true });
  assert.deepEqual(await host.next('evaluateJavascriptCallbackParams'),
                   { success: true, hasPayload: true, payload: 'sem resposta · ação', error: '' });
  host.send('evaluateJavascript', { script: 'throw new Error("falhou")', requireCallback: true });
  const failed = await host.next('evaluateJavascriptCallbackParams');
  assert.equal(failed.success, false);
  assert.match(failed.error, /falhou/);
  assert.deepEqual(host.messages.filter((m) => m.cmd === 'evaluateJavascriptCallbackParams'), []);

  host.send('quit');
  assert.equal(await host.exited, 0);
});

test('a file the provider does not have is a 404, and the host leaves when the program has gone', async () => {
  const host = await startHost('host-gone');
  host.send('init', { nativeIntegrationsEnabled: true, userAgent: '', userScript: '', allowedOrigin: '', backgroundColour: '' });
  host.send('goToURL', { url: 'juce://juce.backend/missing.png' });
  const navigation = await host.next('pageAboutToLoad');
  host.send('decision', { decision_id: navigation.decision_id, allow: true });
  const request = await host.next('resourceRequest');
  host.send('resourceRequestResponse', { requestId: request.requestId, resource: { engaged: false } });
  await host.next('pageFinishedLoading');

  // The program's end of the channel closes: the host ends by itself.
  host.child.stdio[3].end();
  host.child.stdio[3].destroy();
  assert.equal(await Promise.race([host.exited, new Promise((resolve) => setTimeout(() => resolve('still running'), 10000))]), 1);
});

test('without its start-up message the host does not start', async () => {
  const env = await desktop.makeUser('host-bare');
  const child = spawn(hostProgram, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let text = '';
  child.stderr.on('data', (chunk) => { text += chunk; });
  assert.equal(await new Promise((resolve) => child.on('exit', resolve)), 2);
  assert.match(text, /started by it/);
});
