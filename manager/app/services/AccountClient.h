#pragma once

#include <juce_core/juce_core.h>

/** The account server's answer to one request, in the page's model: an empty
    error and the parsed body (void when there was none or it was not JSON),
    or an error code: the body's "error", "network" when nothing came back,
    "unauthorized" for a refused session token, "server_error" otherwise. */
struct AccountAnswer
{
    juce::String error;
    juce::var data;
};

/** The account calls of the native side, with the headers the page sends:
    JSON content type, the interface language and, with a token, the bearer. */
class AccountClient
{
public:
    AccountClient (juce::String serverAddress, juce::String language);

    /** POST /v1/auth/login. On success token receives the session token. */
    juce::String signIn (const juce::String& email, const juce::String& password, juce::String& token) const;

    /** POST /v1/auth/logout; the answer does not matter to the caller. */
    void signOut (const juce::String& token) const;

    /** GET /v1/plugins: the account's plugin records. */
    juce::String plugins (const juce::String& token, juce::var& records) const;

    /** One request; body void for none. The sign-in request never carries a token. */
    AccountAnswer request (const juce::String& method, const juce::String& path,
                           const juce::var& body, const juce::String& token) const;

private:
    juce::String serverAddress, language;
};
