// The check a settings file passes before the framework's XML and properties
// code sees it: a damaged file (a crash of another program, a full disk, a
// hand edit, a sync tool) must never stop or hang the program.
#pragma once

#include <cstddef>
#include <cstdint>

// Largest settings file accepted; a real one is a few kilobytes.
constexpr size_t SETTING_FILE_MAX_BYTES = 1u << 20;
// Deepest element nesting accepted; a real file nests three or four deep.
constexpr int SETTING_FILE_MAX_DEPTH = 64;

// Is this a settings file the reader may parse in full? Within the size
// bound, valid UTF-8 throughout without a NUL byte, and well-formed XML: an
// optional declaration, comments and processing instructions, one root
// element, elements nested at most SETTING_FILE_MAX_DEPTH deep with matching
// end tags, quoted attributes, known entities and character references, CDATA
// sections. No document type declaration, no processing instruction inside an
// element, and no element that holds text and child elements both.
bool IsUsableSettingText(const uint8_t* data, size_t size);
