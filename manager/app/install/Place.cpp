/*
 * Keeps the chosen place as one word in a file of the data folder, and turns places and operations
 * into the words that stand for them in text.
 */
#include "Job.h"
#include "../platform/Platform.h"

juce::String placeName (Place place)
{
    return place == Place::user ? "user" : "system";
}

std::optional<Place> placeFromName (const juce::String& name)
{
    if (name == "user")   return Place::user;
    if (name == "system") return Place::system;
    return std::nullopt;
}

static juce::File placeFile (const Folders& folders)
{
    return folders.dataFolder.getChildFile ("place");
}

Place chosenPlace (const Folders& folders)
{
    // A missing file reads as empty text, which names no place, so it gives the system place just
    // as an unknown word does.
    return placeFromName (placeFile (folders).loadFileAsString().trim()).value_or (Place::system);
}

void setChosenPlace (const Folders& folders, Place place)
{
    platform::createPrivateFolder (folders.dataFolder);
    placeFile (folders).replaceWithText (placeName (place), false, false, nullptr);
}

juce::String operationName (Operation operation)
{
    switch (operation)
    {
        case Operation::install: return "install";
        case Operation::remove:  return "remove";
        case Operation::back:    return "back";
    }

    return {};
}
