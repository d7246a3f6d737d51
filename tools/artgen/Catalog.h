#pragma once

#include "Kit.h"

namespace artgen
{

/** One plugin of the catalog and the faceplate that pictures it. */
struct Product
{
    juce::String id;
    juce::String name;         // the name printed on the faceplate, without the brand
    juce::String preset;       // the preset shown in the header
    Theme theme;
    Area size;                 // the faceplate's design size
    void (*draw) (Kit&, Area);
    juce::int64 seed;
};

/** The nine plugins, in catalog order. */
std::vector<Product> catalog();

// Faceplates, one per plugin; each draws into the given area of its design size.
void drawSummit (Kit&, Area);
void drawTilt (Kit&, Area);
void drawLane (Kit&, Area);
void drawPress (Kit&, Area);
void drawChant (Kit&, Area);
void drawClamp (Kit&, Area);
void drawHall (Kit&, Area);
void drawEcho (Kit&, Area);
void drawStack (Kit&, Area);

} // namespace artgen
