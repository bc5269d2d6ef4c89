// Storm intensities read directly from the city's table.
#include "calc/LookupTable.h"

#include <cmath>
#include <limits>

bool LookupKey(double value, int& key) {
  if (!std::isfinite(value)) return false;
  const double whole = std::trunc(value);
  if (whole != value) return false;
  // Converting a larger double to int would be undefined.
  if (whole < double(std::numeric_limits<int>::min()) || whole > double(std::numeric_limits<int>::max())) return false;
  key = int(whole);
  return true;
}
