#pragma once

#include "Catalog.h"

namespace artgen
{

/** The large product picture (1620 x 1524): the faceplate lit on a dark stage, with its
    reflection, leaving the lower left calm for the page's caption. */
juce::Image renderShowcase (const Product&, const Fonts&);

/** The small catalog picture (480 x 320): the faceplate filling the frame. */
juce::Image renderThumbnail (const Product&, const Fonts&);

} // namespace artgen
