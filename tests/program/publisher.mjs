// The publisher's signatures for the tests' own stand-in servers: made with
// the build tree's test key (KESTRUNE_TEST_PUBLISHER_KEY), which the program
// under test has built in, over the same statements the program checks.
import { createPrivateKey, sign } from 'node:crypto';
import { readFileSync } from 'node:fs';

const heading = 'Kestrune Access publisher signature 1\n';

function testKey() {
  const seed = readFileSync(process.env.KESTRUNE_TEST_PUBLISHER_KEY, 'utf8').trim();
  // An Ed25519 private key in PKCS #8: a fixed prefix, then the 32-byte seed.
  return createPrivateKey({ key: Buffer.from('302e020100300506032b657004220420' + seed, 'hex'), format: 'der', type: 'pkcs8' });
}

const signed = (statement) => sign(null, Buffer.from(statement), testKey()).toString('hex');

export const archiveSignature = (id, version, digest, platform = 'linux') =>
  signed(`${heading}plugin archive\n${id}\n${version}\n${platform}\n${digest}\n`);

export const manualSignature = (line, digest) => signed(`${heading}manual\n${line}\n${digest}\n`);
