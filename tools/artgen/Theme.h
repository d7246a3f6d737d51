#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artgen
{

/** The colours and surface of one product line's faceplates. */
struct Theme
{
    juce::String brand;            // printed in the header, upper case
    juce::Colour ground;           // backdrop behind the plugin window
    juce::Colour glow;             // soft light on the backdrop
    juce::Colour panelTop, panelBottom;
    juce::Colour bevel;            // highlight on the panel's upper edge
    juce::Colour legend;           // printed labels
    juce::Colour dim;              // secondary labels and scales
    juce::Colour accent;           // value arcs, curves, lit buttons
    juce::Colour accentAlt;        // a second trace colour
    juce::Colour screen;           // display glass
    juce::Colour knobBody;
    juce::Colour knobCap;
    float grain = 0.0f;            // strength of the brushed texture, 0 for a smooth panel
};

Theme kestruneTheme();
Theme bolvarTheme();
Theme quillonTheme();

} // namespace artgen
