#pragma once

#include <string>

// The publisher's Ed25519 signatures on plugin archives and manuals. The key
// lives in a file given to the admin commands (kept offline by a vendor); a
// serving instance never holds it, it only hands out the signatures stored
// with the files. The program checks them against the public keys built into it.

namespace kestrune
{

/** The statements a signature covers, byte for byte as the program makes them
    (manager/app/services/PublisherSignature.cpp); empty when a field is empty
    or holds a line break. */
std::string archiveStatement (const std::string& pluginId, const std::string& version,
                              const std::string& platform, const std::string& sha256);
std::string manualStatement (const std::string& lineId, const std::string& sha256);

/** A publisher key: the 32-byte seed, and the public key as 64 hex digits. */
struct SigningKey
{
    std::string seed;
    std::string publicHex;
};

/** Reads a key file: one line of 64 hex digits (the seed), a regular file that
    only its owner may read. Returns an error text. */
std::string readSigningKey (const std::string& path, SigningKey& key);

/** Makes a key pair: path (the seed, mode 0600) and publicKeyPathFor (path)
    (the public key), neither of which may exist yet. Returns an error text. */
std::string makeSigningKey (const std::string& path, SigningKey& key);

/** Where the public key of a key file is kept: "NAME.pub" beside "NAME.key". */
std::string publicKeyPathFor (const std::string& path);

/** The detached signature of a statement, as 128 hex digits. */
std::string signStatement (const SigningKey& key, const std::string& statement);

/** True when the signature (128 hex digits) over the statement is the key's. */
bool verifyStatement (const std::string& publicHex, const std::string& statement, const std::string& signature);

} // namespace kestrune

namespace kestrune
{

/** The demo server's own key, signing the demo builds and its manuals: the file
    named by KESTRUNE_DEMO_PUBLISHER_KEY when set (the tests' key), else
    DATA/demo-publisher.key, made with its ".pub" at the first start. Tells on
    standard error where it is. Returns an error text. */
std::string demoSigningKey (const std::string& dataDir, SigningKey& key);

/** The demo key when this data folder has one (no key is made), else none. */
bool findDemoSigningKey (const std::string& dataDir, SigningKey& key);

} // namespace kestrune
