#pragma once

// The whole-number key of a return period or duration in the lookup table:
// the value truncated toward zero (2.9 gives 2). False when the value has no
// key (not finite, or beyond what the table's integer columns can hold); such
// a value has no table entry and the city's formulas are used.
bool LookupKey(double value, int& key);
