// Placeholder until the housekeeping is built.
#include "logic/Logic.h"

void Polling100ms() {}
