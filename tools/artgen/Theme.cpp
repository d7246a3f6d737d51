/*
 * Fills one set of colours per product line and returns it by value, so a caller can change its
 * copy without touching the others. The colours are opaque ARGB; drawing code such as drawStack
 * lowers the alpha where it wants a fainter line.
 */
#include "Theme.h"

namespace artgen
{

// Kestrune: anthracite with the house's ivory and wine red.
Theme kestruneTheme()
{
    Theme t;
    t.brand = "KESTRUNE";
    t.ground = juce::Colour (0xff0c0c0e);
    t.glow = juce::Colour (0xff3a1a20);
    t.panelTop = juce::Colour (0xff2b2b30);
    t.panelBottom = juce::Colour (0xff1a1a1e);
    t.bevel = juce::Colour (0xff55555c);
    // The same ivory, EDE7DC, that the tests expect in the logo's fill.
    t.legend = juce::Colour (0xffede7dc);
    t.dim = juce::Colour (0xff8d8a86);
    t.accent = juce::Colour (0xffd2566a);
    t.accentAlt = juce::Colour (0xffe8c9a0);
    t.screen = juce::Colour (0xff101013);
    t.knobBody = juce::Colour (0xff3a3a40);
    t.knobCap = juce::Colour (0xff5a5a62);
    t.grain = 0.35f;
    return t;
}

// Bolvar: deep petrol blue with amber and a cool cyan trace.
Theme bolvarTheme()
{
    Theme t;
    t.brand = "BOLVAR";
    t.ground = juce::Colour (0xff0a0d0f);
    t.glow = juce::Colour (0xff123038);
    t.panelTop = juce::Colour (0xff1d3640);
    t.panelBottom = juce::Colour (0xff10212a);
    t.bevel = juce::Colour (0xff3f6270);
    t.legend = juce::Colour (0xffeee6d6);
    t.dim = juce::Colour (0xff7f9aa3);
    t.accent = juce::Colour (0xffeaa54c);
    t.accentAlt = juce::Colour (0xff5cc8d6);
    t.screen = juce::Colour (0xff081318);
    t.knobBody = juce::Colour (0xff24424d);
    t.knobCap = juce::Colour (0xffc9c2b4);
    // Zero means a smooth panel; it is also the struct's default, stated here beside the 0.35 and
    // 0.8 of the other lines.
    t.grain = 0.0f;
    return t;
}

// Quillon: brushed steel rack modules with orange legends.
Theme quillonTheme()
{
    Theme t;
    t.brand = "QUILLON";
    t.ground = juce::Colour (0xff0d0d0c);
    t.glow = juce::Colour (0xff33240f);
    t.panelTop = juce::Colour (0xff3a3b3d);
    t.panelBottom = juce::Colour (0xff242527);
    t.bevel = juce::Colour (0xff6c6e72);
    t.legend = juce::Colour (0xfff1ece2);
    t.dim = juce::Colour (0xff9a9894);
    t.accent = juce::Colour (0xfff28a2e);
    // drawStack uses this for the FET knobs, the ceiling knob and the clipper's ceiling lines, so
    // it has to stand apart from the orange accent.
    t.accentAlt = juce::Colour (0xffffd166);
    t.screen = juce::Colour (0xff0e0f10);
    t.knobBody = juce::Colour (0xff1b1b1d);
    t.knobCap = juce::Colour (0xff2e2e31);
    t.grain = 0.8f;
    return t;
}

} // namespace artgen
