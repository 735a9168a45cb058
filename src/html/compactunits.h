#pragma once

// Moving the UTF-16 units of a block of sixteen that are kept to its front:
// the text builder decodes sixteen bytes of Cyrillic at a time into one unit
// per byte, then keeps the units of the bytes that begin a character. Only
// for src/html/.
namespace tobrin::html {

// Writes the units of `units` whose bit is set in `keep` (bit i for
// units[i], bits from 16 up ignored) to out, in their order, and returns how
// many. May write up to sixteen units at out whatever keep holds (out needs
// that room); those past the count are left as they come.
using CompactUnits = int (*)(const char16_t *units, unsigned keep, char16_t *out);

// One unit at a time, on any processor.
int compactUnitsPortable(const char16_t *units, unsigned keep, char16_t *out);

// One byte shuffle per half block, on processors with SSSE3; null on others.
CompactUnits compactUnitsShuffled();

// The fastest of the two this processor runs.
CompactUnits compactUnits();

} // namespace tobrin::html
