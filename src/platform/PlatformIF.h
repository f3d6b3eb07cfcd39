// Globals of the device layer that scripts and the computer-key input read.
#pragma once

#include <cstdint>
#include <vector>

// The raw bytes of the last controller message / external-keyboard message
// handed to a script (message thread).
extern std::vector<uint8_t> dataMidiInCtrl;
extern std::vector<uint8_t> dataMidiInExt;
