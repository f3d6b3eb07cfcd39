/*
 * Defines the MIDI input byte buffers and fills the caption-to-key-code map. MakePckeyMap has to
 * run before pckeyCode is looked up, and calling it again only rewrites the same entries.
 */
#include "platform/PlatformIF.h"
#include <juce_gui_basics/juce_gui_basics.h>

std::vector<uint8_t> dataMidiInCtrl;
std::vector<uint8_t> dataMidiInExt;

std::map<juce::String, int> pckeyCode;
const juce::String pcKeyChar = "1234567890QWERTYUIOPASDFGHJKLZXCVBNM,.+/-;[]";

void MakePckeyMap()
{
    // Each of the 44 characters maps to its own character code, so "Q" maps to 81 and "," maps to
    // 44.
    for (auto c : pcKeyChar)
        pckeyCode[juce::String::charToString(c)] = (int) c;

    // Named keys take the framework's codes of this platform, read at run time.
    using K = juce::KeyPress;
    const std::pair<const char*, int> named[] = {
        { "F1", K::F1Key },       { "F2", K::F2Key },         { "F3", K::F3Key },       { "F4", K::F4Key },
        { "F5", K::F5Key },       { "F6", K::F6Key },         { "F7", K::F7Key },       { "F8", K::F8Key },
        { "F9", K::F9Key },       { "F10", K::F10Key },       { "F11", K::F11Key },     { "F12", K::F12Key },
        { "SPC", K::spaceKey },   { "ESC", K::escapeKey },    { "RET", K::returnKey },  { "TAB", K::tabKey },
        { "DEL", K::deleteKey },  { "BS", K::backspaceKey },  { "INS", K::insertKey },  { "UP", K::upKey },
        { "DN", K::downKey },     { "LFT", K::leftKey },      { "RGT", K::rightKey },   { "PUP", K::pageUpKey },
        { "PDN", K::pageDownKey }, { "HM", K::homeKey },      { "END", K::endKey },
    };
    // None of these captions is a single character, so the named keys never replace a character
    // entry.
    for (const auto& [caption, code] : named)
        pckeyCode[caption] = code;
}
