// Computer-key input. The 32-key mode lives here; the key handling comes later.
#include "logic/Logic.h"

u8 pckey32mode = 0;

void InitPCKey() {}
