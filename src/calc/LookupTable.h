#pragma once

// The whole-number key of a return period or duration in the lookup table.
// The table holds whole P and t only, so only a whole number has a key: 2.9
// has none (its cell is not the one of 2, which is for other inputs). False
// also when the value is not finite or beyond what the table's integer
// columns can hold; a value without a key has no table entry and the city's
// formulas are used.
bool LookupKey(double value, int& key);
