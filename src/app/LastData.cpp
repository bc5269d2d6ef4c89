#include "app/StormSession.h"

// Placeholder until the settings file lands.
CalcOutcome StormSession::LoadLastData() { return {}; }
void StormSession::SaveLastData() {}
