// The program's version, set once by the project's VERSION in CMakeLists.txt.
#pragma once

// "0.8.7"
constexpr const char* zeltoVersionText = ZELTO_VERSION_TEXT;
// 807: major * 10000 + minor * 100 + patch.
constexpr int zeltoVersionNumber = ZELTO_VERSION_NUMBER;
