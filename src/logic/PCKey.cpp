// Computer-key input: 32 keys in four rows drive either the step pads or the
// keyboard-area pads; further keys drive the top pads, Play, Shift, Loop and
// the function pads; the arrow keys switch the 32 keys between the two areas
// and act as alternative step pads; the space bar lends the keys to the other
// area while it is held.
//
// Keys are read by state: on every key-state change OpePCKey asks whether
// each assigned key is down now and turns the differences from the last scan
// into pad presses and releases.
#include "logic/Logic.h"
#include "platform/PlatformIF.h"

u8 pckey32mode = 0;
juce::String keyName32[32];
juce::String keyNameFunc[4];
const juce::String keyNameTop[8] = { "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8" };
const juce::String keyNameCtrl[4] = { "RET", "DEL", "TAB", "" };

namespace
{
// Fill names[first..first+count) from the characters of row, upper-cased; a
// short row leaves the later positions as they were, extra characters are ignored.
void FillNames(juce::String* names, int count, const juce::String& row)
{
    const juce::String upper = row.toUpperCase();
    for (int i = 0; i < count && i < upper.length(); ++i)
        names[i] = juce::String::charToString(upper[i]);
}

// The keys' states of one scan, read before the logic lock is taken.
struct KeyScan
{
    bool up, down, left, right, space, backspace;
    bool keys32[32];
    bool top[8];
    bool ctrl[3];
    bool func[4];
};

bool IsDown(const juce::String& caption)
{
    // A caption the map lacks has code 0, which is never down.
    const auto it = pckeyCode.find(caption);
    const int code = it != pckeyCode.end() ? it->second : 0;
    return code != 0 && seams().isKeyDown && seams().isKeyDown(code);
}

KeyScan ReadKeys()
{
    KeyScan k {};
    k.up = IsDown("UP");
    k.down = IsDown("DN");
    k.left = IsDown("LFT");
    k.right = IsDown("RGT");
    k.space = IsDown("SPC");
    k.backspace = IsDown("BS");
    for (int i = 0; i < 32; ++i)
        k.keys32[i] = IsDown(keyName32[i]);
    for (int i = 0; i < 8; ++i)
        k.top[i] = IsDown(keyNameTop[i]);
    for (int i = 0; i < 3; ++i)
        k.ctrl[i] = IsDown(keyNameCtrl[i]);
    for (int i = 0; i < 4; ++i)
        k.func[i] = IsDown(keyNameFunc[i]);
    return k;
}

// +1 pressed since the last scan, -1 released, 0 unchanged; remembers the state.
int Change(u8& last, bool now)
{
    const int d = now == (last != 0) ? 0 : (now ? 1 : -1);
    last = now ? 1 : 0;
    return d;
}

// The grid pads the keys hold are cut: the keys drive the other area now.
// A pad another source holds stays held by it.
void ReleaseHeldGridPads()
{
    for (int p = 0; p < 64; ++p)
    {
        u8& held = padHeldBy[p];
        if ((held & InBit(IN_PCKEY)) == 0)
            continue;
        held &= (u8) ~InBit(IN_PCKEY);
        if (held == 0)
            CancelPad((u8) p);
    }
}

// The last seen states of the arrow keys and the space bar.
u8 z_isPressedUp = 0, z_isPressedDown = 0, z_isPressedLeft = 0, z_isPressedRight = 0;
u8 z_isPressedSpace = 0;

void OpePCKeyArrows(const KeyScan& k)
{
    if (Change(z_isPressedUp, k.up) > 0 && pckey32mode == 0)
    {
        ReleaseHeldGridPads();
        pckey32mode = 1;
        seams().requestRepaint();
    }
    if (Change(z_isPressedDown, k.down) > 0 && pckey32mode == 1)
    {
        ReleaseHeldGridPads();
        pckey32mode = 0;
        seams().requestRepaint();
    }
    if (const int d = Change(z_isPressedLeft, k.left); d != 0)
    {
        StaySel(d > 0 ? PAD_ON : PAD_OFF, ALT_OWNER_LEFT);
        DispByOpe();
    }
    if (const int d = Change(z_isPressedRight, k.right); d != 0)
    {
        NextSel(d > 0 ? PAD_ON : PAD_OFF, ALT_OWNER_RIGHT);
        DispByOpe();
    }
}

void OpePCKeySpace(const KeyScan& k)
{
    const int d = Change(z_isPressedSpace, k.space);
    if (d == 0)
        return;
    pckey32mode = pckey32mode ? 0 : 1;
    seams().requestRepaint();
    if (d < 0)
        ReleaseHeldGridPads();
}

// A key that drives one fixed pad.
void KeyToPad(u8& last, bool now, u8 pad)
{
    if (const int d = Change(last, now); d != 0)
        OpeRootFrom(IN_PCKEY, pad, 255, d > 0 ? PAD_ON : PAD_OFF);
}
} // namespace

void InitPCKey()
{
    LOGIC_LOCK;
    FillNames(keyName32, 8, "12345678");
    FillNames(keyName32 + 8, 8, pckeyRow2);
    FillNames(keyName32 + 16, 8, pckeyRow3);
    FillNames(keyName32 + 24, 8, pckeyRow4);
    FillNames(keyNameFunc, 4, pckeyFunc);
}

namespace
{
// Turn the differences between this scan and the last into pad presses and
// releases (logic lock held).
void ScanPCKeys(const KeyScan& k)
{
    static u8 z_isPressed32[32] = {};
    static u8 z_isPressedTop[8] = {};
    static u8 z_isPressedCtrl[3] = {};
    static u8 z_isPressed = 0;  // backspace
    static u8 z_isPressedFunc[4] = {};
    // The pad each of the 32 keys pressed (255 none): its release goes there,
    // whatever the keys drive by then.
    static u8 z_pad32[32] = { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                              255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 };

    const bool stepsOnly = viewMode == VM_COMMAND || viewMode == VM_PROPERTY;
    if (!stepsOnly)
    {
        OpePCKeyArrows(k);
        if (viewMode == VM_MAIN || viewMode == VM_SCALE)
            OpePCKeySpace(k);
    }

    const u8 base = (pckey32mode == 1 || stepsOnly) ? 0 : 32;
    for (int i = 0; i < 32; ++i)
    {
        const int d = Change(z_isPressed32[i], k.keys32[i]);
        if (d > 0)
        {
            z_pad32[i] = (u8) (base + i);
            OpeRootFrom(IN_PCKEY, z_pad32[i], 255, PAD_ON);
        }
        else if (d < 0)
        {
            // Nothing happens when the press was cut meanwhile (an area
            // switch cuts what the keys hold).
            const u8 pad = z_pad32[i];
            z_pad32[i] = 255;
            if (pad != 255)
                OpeRootFrom(IN_PCKEY, pad, 255, PAD_OFF);
        }
    }
    for (int i = 0; i < 8; ++i)
        KeyToPad(z_isPressedTop[i], k.top[i], (u8) (64 + i));
    for (int i = 0; i < 3; ++i)
        KeyToPad(z_isPressedCtrl[i], k.ctrl[i], (u8) (PAD_PLAY + i));
    KeyToPad(z_isPressed, k.backspace, PAD_SHIFT);
    for (int i = 0; i < 4; ++i)
        KeyToPad(z_isPressedFunc[i], k.func[i], (u8) (PAD_F1 + i));
}
} // namespace

void OpePCKey()
{
    // The key states are read first: asking the display server must not
    // happen while the tick waits for the logic lock.
    const KeyScan k = ReadKeys();
    LOGIC_LOCK;
    ScanPCKeys(k);
}

void ReleasePCKeys()
{
    CancelHeldInput(InBit(IN_PCKEY));
}

void CancelPCKeyScan()
{
    LOGIC_LOCK;
    CancelAltStepPads(1u << ALT_OWNER_LEFT | 1u << ALT_OWNER_RIGHT);
    // The space bar's loan ends with it.
    if (z_isPressedSpace != 0)
    {
        z_isPressedSpace = 0;
        pckey32mode = pckey32mode ? 0 : 1;
        if (seams().requestRepaint)
            seams().requestRepaint();
    }
    z_isPressedUp = z_isPressedDown = z_isPressedLeft = z_isPressedRight = 0;
    // A scan with every key up: the keys' presses were cut above, so their
    // releases do nothing; keys still down press again at the next scan.
    const bool was = isCutRelease;
    isCutRelease = true;
    ScanPCKeys(KeyScan {});
    isCutRelease = was;
    DispByOpe();
}
