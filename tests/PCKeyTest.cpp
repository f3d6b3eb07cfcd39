// Computer keys: the caption-to-code map, the key captions from the settings,
// and the key scan played through the key-state seam as a player holds keys.
#include "PadRig.h"
#include "platform/PlatformIF.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <set>

// Inside the rig's namespace: its helpers are found first here and stay
// out of the files compiled after this one.
namespace padrig
{

namespace
{
TEST(PCKeyMap, HoldsTheSeventyOneCaptionsWithThisPlatformsCodes)
{
    pckeyCode.clear();
    MakePckeyMap();
    EXPECT_EQ(pckeyCode.size(), 71u);
    EXPECT_EQ(pcKeyChar, "1234567890QWERTYUIOPASDFGHJKLZXCVBNM,.+/-;[]");
    for (auto c : pcKeyChar)
        EXPECT_EQ(pckeyCode[juce::String::charToString(c)], (int) c);
    EXPECT_EQ(pckeyCode["Q"], 81);
    EXPECT_EQ(pckeyCode["1"], 49);
    EXPECT_EQ(pckeyCode.count("q"), 0u);

    using K = juce::KeyPress;
    const std::pair<const char*, int> named[] = {
        { "F1", K::F1Key },   { "F2", K::F2Key },   { "F3", K::F3Key },   { "F4", K::F4Key },
        { "F5", K::F5Key },   { "F6", K::F6Key },   { "F7", K::F7Key },   { "F8", K::F8Key },
        { "F9", K::F9Key },   { "F10", K::F10Key }, { "F11", K::F11Key }, { "F12", K::F12Key },
        { "SPC", K::spaceKey }, { "ESC", K::escapeKey }, { "RET", K::returnKey }, { "TAB", K::tabKey },
        { "DEL", K::deleteKey }, { "BS", K::backspaceKey }, { "INS", K::insertKey }, { "UP", K::upKey },
        { "DN", K::downKey }, { "LFT", K::leftKey }, { "RGT", K::rightKey }, { "PUP", K::pageUpKey },
        { "PDN", K::pageDownKey }, { "HM", K::homeKey }, { "END", K::endKey },
    };
    std::set<int> codes;
    for (const auto& [caption, code] : named)
    {
        EXPECT_EQ(pckeyCode[caption], code) << caption;
        codes.insert(code);
    }
    // Every named key is a distinct, real key here (Insert included).
    EXPECT_EQ(codes.size(), 27u);
    EXPECT_EQ(codes.count(0), 0u);
    EXPECT_EQ(codes.count(-1), 0u);
    EXPECT_EQ(pckeyCode["SPC"], 32);
    EXPECT_EQ(pckeyCode.size(), 71u);
}

TEST(PCKeyNames, EachRowFillsItsOwnPositionsUpperCased)
{
    struct Case { const char* row2; const char* row3; const char* row4; const char* func;
                  const char* names32; const char* namesFunc; };
    // Each case starts from the defaults.
    const Case cases[] = {
        { "QWERTYUI", "ASDFGHJK", "ZXCVBNM,", "9OL.", "12345678QWERTYUIASDFGHJKZXCVBNM,", "9OL." },
        { "QW", "ASDFGHJK", "ZXCVBNM,", "9O", "12345678QWERTYUIASDFGHJKZXCVBNM,", "9OL." },       // short rows
        { "QWERTYUIOP", "ASDFGHJKL;", "ZXCVBNM,./", "9OL.P", "12345678QWERTYUIASDFGHJKZXCVBNM,", "9OL." },
        { "qwertyui", "asdfghjk", "zxcvbnm,", "9ol.", "12345678QWERTYUIASDFGHJKZXCVBNM,", "9OL." },  // lower case
        { "", "[];/-+.,", "ZXCV", "", "12345678QWERTYUI[];/-+.,ZXCVBNM,", "9OL." },
    };
    for (const auto& c : cases)
    {
        pckeyRow2 = "QWERTYUI";
        pckeyRow3 = "ASDFGHJK";
        pckeyRow4 = "ZXCVBNM,";
        pckeyFunc = "9OL.";
        InitPCKey();
        pckeyRow2 = c.row2;
        pckeyRow3 = c.row3;
        pckeyRow4 = c.row4;
        pckeyFunc = c.func;
        InitPCKey();
        juce::String all, func;
        for (auto& n : keyName32)
            all += n;
        for (auto& n : keyNameFunc)
            func += n;
        EXPECT_EQ(all, juce::String(c.names32)) << c.row2 << " / " << c.row3 << " / " << c.row4;
        EXPECT_EQ(func, juce::String(c.namesFunc)) << c.func;
    }
    pckeyRow2 = "QWERTYUI";
    pckeyRow3 = "ASDFGHJK";
    pckeyRow4 = "ZXCVBNM,";
    pckeyFunc = "9OL.";
    InitPCKey();
}

class PCKeys : public PadTest
{
protected:
    std::set<int> down;

    void SetUp() override
    {
        PadTest::SetUp();
        pckeyCode.clear();
        MakePckeyMap();
        seams().isKeyDown = [this](int code) { return down.count(code) != 0; };
    }

    int code(const char* caption) { return pckeyCode.at(caption); }
    // A key goes down / up; the component sees a key-state change.
    void hold(const char* caption)
    {
        down.insert(code(caption));
        OpePCKey();
    }
    void let(const char* caption)
    {
        down.erase(code(caption));
        OpePCKey();
    }
    std::vector<int> heldPads() const
    {
        std::vector<int> pads;
        for (int p = 0; p < NUM_PADS; ++p)
            if (isPadOn[p])
                pads.push_back(p);
        return pads;
    }
    int noteOns() const { return (int) NoteOns(rig.inst()).size(); }
    int noteOffs() const
    {
        int n = 0;
        for (auto& m : rig.inst())
            n += m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] == 0;
        return n;
    }
};

TEST_F(PCKeys, QPlaysTheKeyboardAtStartAndAStepPadAfterUp)
{
    hold("Q");
    EXPECT_EQ(heldPads(), (std::vector<int> { 40 }));
    EXPECT_EQ(noteOns(), 1);
    EXPECT_EQ(PadOf(rig.ctrl().back()), 40) << "the keyboard pad lights";

    // UP while Q is held: the held pads are released first.
    const int repaints = rig.repaints;
    hold("UP");
    EXPECT_EQ(pckey32mode, 1);
    EXPECT_TRUE(heldPads().empty());
    EXPECT_EQ(noteOffs(), 1);
    EXPECT_GT(rig.repaints, repaints);
    let("UP");
    let("Q");  // its pad was let go already: nothing more
    EXPECT_EQ(noteOffs(), 1);

    rig.clearPorts();
    hold("Q");
    EXPECT_EQ(heldPads(), (std::vector<int> { 8 }));
    EXPECT_EQ(stepSelBegin, 8);
    EXPECT_EQ(stepLeds(), (ByteList { Led(8, GREEN) })) << Hex(stepLeds());
    let("Q");
    EXPECT_TRUE(heldPads().empty());

    // DN gives the keys back to the keyboard.
    hold("DN");
    let("DN");
    EXPECT_EQ(pckey32mode, 0);
    hold("Q");
    EXPECT_EQ(heldPads(), (std::vector<int> { 40 }));
}

TEST_F(PCKeys, SpaceLendsTheKeysToTheOtherAreaWhileHeld)
{
    hold("SPC");
    EXPECT_EQ(pckey32mode, 1);
    hold("A");
    EXPECT_EQ(heldPads(), (std::vector<int> { 16 }));
    hold("W");
    EXPECT_EQ(heldPads(), (std::vector<int> { 9, 16 }));
    let("SPC");
    EXPECT_EQ(pckey32mode, 0);
    EXPECT_TRUE(heldPads().empty()) << "every held pad is released";
    let("A");
    let("W");
    EXPECT_TRUE(heldPads().empty());
    EXPECT_EQ(stepPhase, 0u);
}

// A key's release goes to the pad its press went to, even when the area
// changed in between.
TEST_F(PCKeys, ReleaseGoesToThePadThePressWentTo)
{
    hold("Q");
    EXPECT_EQ(noteOns(), 1);
    hold("SPC");  // the keys now drive the step pads
    let("Q");
    EXPECT_TRUE(heldPads().empty()) << "the keyboard pad is released, step pad 8 untouched";
    EXPECT_EQ(noteOffs(), 1) << "no note left sounding";
    EXPECT_EQ(stepSelBegin, 255);
    let("SPC");
}

TEST_F(PCKeys, CommandModeKeysAlwaysDriveTheStepPads)
{
    {
        LOGIC_LOCK;
        ModeSwitch(VM_COMMAND);
    }
    ASSERT_EQ(viewMode, VM_COMMAND);
    hold("1");
    EXPECT_EQ(heldPads(), (std::vector<int> { 0 }));
    let("1");
    const u32 phase = stepPhase;
    for (const char* k : { "UP", "SPC", "RGT", "LFT" })
    {
        hold(k);
        let(k);
    }
    EXPECT_EQ(pckey32mode, 0);
    EXPECT_EQ(stepPhase, phase);
    hold("Q");
    EXPECT_EQ(heldPads(), (std::vector<int> { 8 }));
}

TEST_F(PCKeys, NamedAndFunctionKeysReachTheirPads)
{
    struct Case { const char* key; int pad; };
    const Case cases[] = {
        { "F1", 64 }, { "F2", 65 }, { "F3", 66 }, { "F4", 67 }, { "F5", 68 }, { "F6", 69 }, { "F7", 70 },
        { "F8", 71 }, { "DEL", 73 }, { "BS", 73 }, { "TAB", 74 }, { "RET", 72 },
        { "9", 76 }, { "O", 77 }, { "L", 78 }, { ".", 79 },
    };
    for (const auto& c : cases)
    {
        hold(c.key);
        EXPECT_EQ(heldPads(), (std::vector<int> { c.pad })) << c.key;
        let(c.key);
        EXPECT_TRUE(heldPads().empty()) << c.key;
        if (isPlay)
        {
            hold("RET");  // Play started: stop it again
            let("RET");
        }
    }
    // DEL and BS both hold Shift; either release lets it go.
    hold("DEL");
    hold("BS");
    EXPECT_EQ(heldPads(), (std::vector<int> { 73 }));
    let("BS");
    EXPECT_TRUE(heldPads().empty());
    let("DEL");
    EXPECT_TRUE(heldPads().empty());
}

TEST_F(PCKeys, RightTwiceSelectsTheTargetThenTheNextStep)
{
    hold("RGT");
    EXPECT_EQ(stepPhase, 1u);
    EXPECT_EQ(stepSelBegin, 0);
    EXPECT_EQ(stepLeds(), (ByteList { Led(0, GREEN) })) << Hex(stepLeds());
    let("RGT");
    EXPECT_EQ(stepSelBegin, 255);
    rig.clearPorts();
    hold("RGT");
    EXPECT_EQ(targetStep, 1);
    EXPECT_EQ(stepSelBegin, 1);
    EXPECT_EQ(stepLeds().back(), Led(1, GREEN)) << Hex(stepLeds());
    let("RGT");

    // LFT edits that step again.
    hold("LFT");
    EXPECT_EQ(stepSelBegin, 1);
    let("LFT");
    EXPECT_EQ(stepPhase, 0u);
}

TEST_F(PCKeys, RightHeldWithANoteKeyEntersTheNote)
{
    const u8 note = key2note[0][PAD2KEY[40]];
    hold("RGT");
    hold("Q");
    let("Q");
    let("RGT");
    EXPECT_EQ(sd[0][0].notes[0], note);
    hold("RGT");
    hold("W");
    let("W");
    let("RGT");
    EXPECT_EQ(sd[0][1].notes[0], key2note[0][PAD2KEY[41]]);
}

TEST_F(PCKeys, UnknownCaptionIsNeverDown)
{
    pckeyRow2 = "QWERTYU!";  // "!" is no caption
    InitPCKey();
    seams().isKeyDown = [](int code) { return code == 0 || code == 'U'; };
    OpePCKey();
    EXPECT_EQ(isPadOn[32 + 15], 0u);
    EXPECT_EQ(isPadOn[32 + 14], 1u);
}
} // namespace

// Whatever the keys hold is let go as if every key were released; keys still
// down press again at the next scan.
TEST_F(PCKeys, ReleaseAllLetsGoOfEveryHeldPad)
{
    hold("Q");
    hold("F1");
    hold("SPC");
    hold("A");
    EXPECT_EQ(heldPads(), (std::vector<int> { 16, 40, 64 }));
    ReleasePCKeys();
    EXPECT_TRUE(heldPads().empty());
    EXPECT_EQ(pckey32mode, 0) << "the space bar's loan ends";
    EXPECT_EQ(noteOffs(), noteOns()) << "no note left sounding";
    ReleasePCKeys();
    EXPECT_TRUE(heldPads().empty());

    // Space is seen first: the keys press the step pads now.
    OpePCKey();
    EXPECT_EQ(pckey32mode, 1);
    EXPECT_EQ(heldPads(), (std::vector<int> { 8, 16, 64 }));
}

}  // namespace padrig
