/*
 * Sends JSON requests to the account server and turns each outcome into data or an error code.
 * signIn(), signOut() and plugins() go through request(), which builds the headers, reads a
 * bounded body and maps the status; signIn() and plugins() then check the shape of what came back.
 * The object keeps no session: signIn() hands the token out, and the caller passes it to later
 * calls.
 */
#include "AccountClient.h"

namespace
{
    constexpr int connectionTimeoutMs = 20000;
    constexpr int largestAnswer = 1 << 20;   // a plugin list is a few kB

    // Header values are built from outside text: control characters never reach them.
    juce::String headerSafe (const juce::String& text)
    {
        // A line break in a value would start a new header: "en\r\nX: 1" becomes "enX: 1" and
        // stays one value.
        juce::String clean;

        for (auto c : text)
            if (c >= 0x20 && c != 0x7f)
                clean += juce::String::charToString (c);

        return clean;
    }

    // The body, or false when it was cut short or larger than any answer.
    bool readAnswer (juce::WebInputStream& stream, juce::MemoryBlock& body)
    {
        char buffer[8192];

        for (;;)
        {
            auto got = stream.read (buffer, sizeof (buffer));

            if (got < 0 || stream.isError())
                return false;

            if (got == 0)
                return true;

            // Tested before the append, so body never exceeds 1048576 bytes; exactly that many are
            // accepted.
            if ((int) body.getSize() + got > largestAnswer)
                return false;

            body.append (buffer, (size_t) got);
        }
    }
}

AccountClient::AccountClient (juce::String address, juce::String lang)
    : serverAddress (std::move (address)), language (std::move (lang))
{
}

AccountAnswer AccountClient::request (const juce::String& method, const juce::String& path,
                                      const juce::var& body, const juce::String& token) const
{
    const auto isPost = method == "POST";
    const auto signsIn = path == "/v1/auth/login";
    const auto bearer = signsIn ? juce::String() : headerSafe (token);

    juce::URL url (serverAddress + path);

    // body is used for POST alone; a void one is sent as empty text.
    if (isPost)
        url = url.withPOSTData (body.isVoid() ? juce::String() : juce::JSON::toString (body, true));

    juce::StringArray headers { "Content-Type: application/json",
                                "Accept-Language: " + headerSafe (language) };

    if (bearer.isNotEmpty())
        headers.add ("Authorization: Bearer " + bearer);

    juce::WebInputStream stream (url, isPost);
    // With no redirects followed, a 3xx status arrives here itself and ends as an error below, and
    // the token is not sent on to another address.
    stream.withExtraHeaders (headers.joinIntoString ("\r\n"))
          .withConnectionTimeout (connectionTimeoutMs)
          .withNumRedirectsToFollow (0);

    stream.connect (nullptr);
    auto status = stream.getStatusCode();

    if (status == 0)
        return { "network", {} };

    juce::MemoryBlock bytes;

    if (! readAnswer (stream, bytes))
        return { "network", {} };

    auto data = juce::JSON::parse (bytes.toString());

    // A 401 on sign-in falls through to the body's own code, because no token was sent that could
    // have been refused.
    if (status == 401 && bearer.isNotEmpty())
        return { "unauthorized", {} };

    if (status >= 200 && status <= 299)
        return { {}, data };

    auto code = data.getProperty ("error", {});
    return { code.isString() && code.toString().isNotEmpty() ? code.toString() : juce::String ("server_error"), {} };
}

juce::String AccountClient::signIn (const juce::String& email, const juce::String& password, juce::String& token) const
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("email", email);
    body->setProperty ("password", password);

    auto answer = request ("POST", "/v1/auth/login", juce::var (body), {});

    if (answer.error.isNotEmpty())
        return answer.error;

    // token is written only after the check below, so a failure leaves the caller's value as it
    // was. A body that was not JSON has no such property and fails here too.
    auto received = answer.data.getProperty ("token", {});

    if (! received.isString() || received.toString().isEmpty())
        return "server_error";

    token = received.toString();
    return {};
}

void AccountClient::signOut (const juce::String& token) const
{
    request ("POST", "/v1/auth/logout", {}, token);
}

juce::String AccountClient::plugins (const juce::String& token, juce::var& records) const
{
    auto answer = request ("GET", "/v1/plugins", {}, token);

    if (answer.error.isNotEmpty())
        return answer.error;

    auto list = answer.data.getProperty ("plugins", {});

    if (! list.isArray())
        return "server_error";

    juce::Array<juce::var> objects;

    // Elements that are not objects are dropped; an empty list is still a success.
    for (auto& element : *list.getArray())
        if (element.getDynamicObject() != nullptr)
            objects.add (element);

    records = objects;
    return {};
}
