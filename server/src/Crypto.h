#pragma once

#include <cstdint>
#include <string>

namespace kestrune
{

/** Must run once before any other function here (initialises libsodium). */
bool initialiseCrypto();

/** Random bytes from the operating system, as lower-case hexadecimal. */
std::string randomHex (std::size_t bytes);

/** A six-digit code, uniformly drawn, with leading zeros kept. */
std::string sixDigitCode();

/** SHA-256 of a text, as 64 lower-case hexadecimal digits. */
std::string sha256Hex (const std::string& data);

/** HMAC-SHA-256 of a text under a 32-byte key, as 64 hexadecimal digits. */
std::string hmacSha256Hex (const std::string& key, const std::string& data);

/** Reads the 32-byte secret key kept in a file, or creates the file (mode
    0600) with a random key when it does not exist. Returns an error text. */
std::string loadOrCreateKey (const std::string& path, std::string& key);

/** Reads a 32-byte key from a file that must exist. Returns an error text. */
std::string loadKey (const std::string& path, std::string& key);

/** A 32-byte key for one purpose, derived from a master key. */
std::string deriveKey (const std::string& key, const std::string& purpose);

/** Encrypts and authenticates a text under a 32-byte key, as hexadecimal;
    openSealed gives it back, or false when it was not sealed under that key. */
std::string sealText (const std::string& key, const std::string& text);
bool openSealed (const std::string& key, const std::string& sealed, std::string& text);

/** SHA-256 of a file's bytes, read in chunks; empty text when it cannot be read. */
std::string fileSha256Hex (const std::string& path);

/** Compares in time that depends only on the lengths. */
bool constantTimeEquals (const std::string& a, const std::string& b);

/** Cost of the argon2id password hashes. Tests use the minimum to stay fast. */
struct HashCost
{
    unsigned long long opsLimit;
    std::size_t memLimit;

    static HashCost interactive();
    static HashCost minimum();
};

/** An argon2id hash in libsodium's encoded form, or empty text on failure. */
std::string hashPassword (const std::string& password, const HashCost& cost);

/** Checks a password against an encoded hash; an empty hash never matches. */
bool verifyPassword (const std::string& password, const std::string& encodedHash);

} // namespace kestrune
