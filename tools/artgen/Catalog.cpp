/*
 * Builds the product list: every row ties a faceplate's texts, theme, design size and seed to the
 * function that draws it, so a caller can handle all entries the same way. Each call makes a new
 * vector and calls the theme function again for each row.
 */
#include "Catalog.h"

namespace artgen
{

std::vector<Product> catalog()
{
    const Area wide (0.0f, 0.0f, 1400.0f, 860.0f);

    // The rows are filled by position, so they must keep the field order of Product.
    return {
        { "kestrune-summit", "Summit", "Loud & Open Master", kestruneTheme(), wide, drawSummit, 101 },
        { "kestrune-tilt", "Tilt", "Vocal Presence Rider", kestruneTheme(), wide, drawTilt, 202 },
        { "kestrune-lane", "Lane", "Punchy Drum Bus", kestruneTheme(), wide, drawLane, 303 },
        { "kestrune-press", "Press", "Smooth Leveller", kestruneTheme(), wide, drawPress, 404 },
        { "bolvar-chant", "Chant", "Lead Vocal, Modern Pop", bolvarTheme(), wide, drawChant, 505 },
        { "bolvar-clamp", "Clamp", "Kick Ducks Bass", bolvarTheme(), wide, drawClamp, 606 },
        { "bolvar-hall", "Hall", "Large Concert Hall", bolvarTheme(), wide, drawHall, 707 },
        { "bolvar-echo", "Echo", "Dotted Eighth Ping-Pong", bolvarTheme(), wide, drawEcho, 808 },
        { "quillon-stack", "Stack", "Parallel Drum Smash", quillonTheme(), Area (0.0f, 0.0f, 1400.0f, 980.0f), drawStack, 909 },
    };
}

} // namespace artgen
