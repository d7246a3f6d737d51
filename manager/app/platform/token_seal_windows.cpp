#include "Platform.h"

#include <windows.h>
#include <dpapi.h>

#include <cstring>

// The session file holds exactly the data protection API's blob, in the
// current user's scope: only this person, logged on, can open it.
namespace platform
{
    static const wchar_t* tokenDescription = L"Kestrune Access session";

    juce::MemoryBlock sealSessionToken (const juce::String& token)
    {
        DATA_BLOB plain { (DWORD) token.getNumBytesAsUTF8(), (BYTE*) token.toRawUTF8() };
        DATA_BLOB sealed {};

        if (plain.cbData == 0 || ! CryptProtectData (&plain, tokenDescription, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed))
            return {};

        juce::MemoryBlock bytes (sealed.pbData, sealed.cbData);
        LocalFree (sealed.pbData);
        return bytes;
    }

    juce::String openSessionToken (const juce::MemoryBlock& sealedBytes)
    {
        DATA_BLOB sealed { (DWORD) sealedBytes.getSize(), (BYTE*) sealedBytes.getData() };
        DATA_BLOB plain {};

        if (sealed.cbData == 0 || ! CryptUnprotectData (&sealed, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain))
            return {};

        juce::String token;
        const auto* text = reinterpret_cast<const char*> (plain.pbData);

        // Text only: valid UTF-8 without NUL characters.
        if (std::memchr (text, 0, plain.cbData) == nullptr && juce::CharPointer_UTF8::isValidString (text, (int) plain.cbData))
            token = juce::String::fromUTF8 (text, (int) plain.cbData).trim();

        SecureZeroMemory (plain.pbData, plain.cbData);
        LocalFree (plain.pbData);
        return token;
    }
}
