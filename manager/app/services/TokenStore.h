#pragma once

#include "../install/Folders.h"

/** The stored session token, or empty text when there is none. */
juce::String readSessionToken (const Folders& folders);

/** The stored token as a string, or a void value when there is none. */
juce::var getToken (const Folders& folders);

/** Stores a non-empty string token, sealed; anything else forgets the token. */
void setToken (const Folders& folders, const juce::var& token);
