/*
 * Builds reference-counted objects that the returned value keeps alive. A name given twice keeps
 * its last value.
 */
#include "Result.h"

juce::var makeObject (std::initializer_list<std::pair<juce::Identifier, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();

    for (auto& [name, value] : properties)
        object->setProperty (name, value);

    return juce::var (object);
}

juce::var makeResult (const juce::String& errorCode)
{
    if (errorCode.isEmpty())
        return makeObject ({ { "ok", true } });

    return makeObject ({ { "ok", false }, { "error", errorCode } });
}
