#include "platform/PlatformIF.h"

std::vector<uint8_t> dataMidiInCtrl;
std::vector<uint8_t> dataMidiInExt;
