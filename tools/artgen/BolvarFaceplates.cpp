// The Bolvar line: vocal chain, sidechain compressor, reverb and delay.

#include "Catalog.h"

namespace artgen
{

void drawChant (Kit& kit, Area bounds) { kit.window (bounds, "Chant", "Lead Vocal, Modern Pop"); }
void drawClamp (Kit& kit, Area bounds) { kit.window (bounds, "Clamp", "Kick Ducks Bass"); }
void drawHall (Kit& kit, Area bounds) { kit.window (bounds, "Hall", "Large Concert Hall"); }
void drawEcho (Kit& kit, Area bounds) { kit.window (bounds, "Echo", "Dotted Eighth Ping-Pong"); }

} // namespace artgen
