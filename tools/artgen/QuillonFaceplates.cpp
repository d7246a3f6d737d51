// The Quillon line: a rack of compressors ending in a clipper.

#include "Catalog.h"

namespace artgen
{

void drawStack (Kit& kit, Area bounds) { kit.window (bounds, "Stack", "Parallel Drum Smash"); }

} // namespace artgen
