#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

/** A dynamic object holding the pairs as properties, in the order given. */
juce::var makeObject (std::initializer_list<std::pair<juce::Identifier, juce::var>> properties);

/** { ok: true } for an empty error code, else { ok: false, error: code }. */
juce::var makeResult (const juce::String& errorCode);
