#include "Platform.h"

namespace platform
{
    // The data protection API keeps the token's key with the person's logon
    // (token_seal_windows.cpp): the program holds no key of its own.
    juce::MemoryBlock sessionKey (bool) { return {}; }
}
