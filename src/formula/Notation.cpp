#include "formula/Notation.h"

NotationTexts BuildNotation(const TFormulaObject&) { return {}; }
