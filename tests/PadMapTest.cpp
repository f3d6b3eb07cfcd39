// Name tables, the controllers' note-to-pad tables and the per-pad maps.
#include "TestSupport.h"
#include "shared/NameTables.h"
#include <set>

namespace
{
// The pad each controller type's note n stands for, from the controllers'
// documented layouts (r = row from the top, c = column).
u8 ExpectedPad(int type, int n)
{
    // Returns the pad that note n of controller type `type` should map to, or 255 when that note
    // names no pad.
    switch (type)
    {
        // Type 0: the high nibble is the row and the low nibble the column. Columns 0 to 7 are
        // grid pads 8*row+col, and column 8 is side pad 72+row. For example, note 119 (row 7,
        // column 7) gives pad 63 and note 120 (row 7, column 8) gives pad 79.
        case 0:
            if (n / 16 < 8 && n % 16 < 8)
                return (u8) (8 * (n / 16) + n % 16);
            if (n % 16 == 8)
                return (u8) (72 + n / 16);
            return 255;
        // Types 1 and 2 share a decimal layout in which the tens digit counts rows from the
        // bottom. Note 81 gives 8*(8-8)+0 = pad 0, and note 11 gives 8*7+0 = pad 56.
        case 1:
        case 2:
            // Only type 2 maps notes 91 to 98 onto pads 64 to 71, so type 1 expects 255 there.
            if (type == 2 && n >= 91 && n <= 98)
                return (u8) (64 + n - 91);
            if (n >= 11 && n <= 89 && n % 10 >= 1 && n % 10 <= 8)
                return (u8) (8 * (8 - n / 10) + n % 10 - 1);
            // The ninth column maps to side pads counted from the top: note 89 gives 72+8-8 = 72,
            // and note 19 gives 72+8-1 = 79.
            if (n >= 19 && n <= 89 && n % 10 == 9)
                return (u8) (72 + 8 - n / 10);
            return 255;
        // Type 3 numbers notes 0 to 63 from the bottom row (note 0 is pad 56, note 56 is pad 0).
        // Notes 64 to 71 are their own pads, and 82 to 89 are side pads 72 to 79.
        case 3:
            if (n < 64)
                return (u8) (8 * (7 - n / 8) + n % 8);
            if (n <= 71)
                return (u8) n;
            if (n >= 82 && n <= 89)
                return (u8) (72 + n - 82);
            return 255;
        case 4:
            return n < 80 ? (u8) n : 255;
        // Any other type, including 5, expects 0 for every note, so type 5's row must be all
        // zeros.
        default:
            return 0;
    }
}
} // namespace

TEST(PadMaps, ControllerTablesFollowEachControllersLayout)
{
    // k runs through 5, so the default case of ExpectedPad is checked as well.
    for (int k = 0; k < 6; ++k)
        for (int n = 0; n < 128; ++n)
            EXPECT_EQ(CONTROLLER2PAD[k][n], ExpectedPad(k, n)) << "type " << k << " note " << n;

    // Telling entries.
    EXPECT_EQ(CONTROLLER2PAD[0][8], 72);
    EXPECT_EQ(CONTROLLER2PAD[0][16], 8);
    EXPECT_EQ(CONTROLLER2PAD[0][119], 63);
    EXPECT_EQ(CONTROLLER2PAD[0][120], 79);
    EXPECT_EQ(CONTROLLER2PAD[1][81], 0);
    EXPECT_EQ(CONTROLLER2PAD[1][89], 72);
    EXPECT_EQ(CONTROLLER2PAD[1][11], 56);
    EXPECT_EQ(CONTROLLER2PAD[1][19], 79);
    EXPECT_EQ(CONTROLLER2PAD[1][91], 255);
    EXPECT_EQ(CONTROLLER2PAD[2][91], 64);
    EXPECT_EQ(CONTROLLER2PAD[2][98], 71);
    EXPECT_EQ(CONTROLLER2PAD[3][56], 0);
    EXPECT_EQ(CONTROLLER2PAD[3][0], 56);
    EXPECT_EQ(CONTROLLER2PAD[3][63], 7);
    EXPECT_EQ(CONTROLLER2PAD[3][82], 72);
    EXPECT_EQ(CONTROLLER2PAD[4][79], 79);
    EXPECT_EQ(CONTROLLER2PAD[4][80], 255);
}

// For each type, MakeTable must fill PAD2CONTROLLER with the lowest note that names each pad, and
// the two tables must invert each other.
TEST(PadMaps, ControllerAndPadRoundTripForEveryTypeAndPad)
{
    for (u32 k = 0; k < 6; ++k)
    {
        midiCtrlType = k;
        MakeTable();
        for (int p = 0; p < NUM_PADS; ++p)
        {
            // The search stops at the first hit, so `first` is the lowest such note.
            int first = -1;
            for (int n = 0; n < 128 && first < 0; ++n)
                if (CONTROLLER2PAD[k][n] == p)
                    first = n;
            if (first >= 0)
            {
                EXPECT_EQ(PAD2CONTROLLER[k][p], first) << "type " << k << " pad " << p;
                EXPECT_EQ(CONTROLLER2PAD[k][PAD2CONTROLLER[k][p]], p) << "type " << k << " pad " << p;
            }
            else
            {
                // A pad that no note names is left at zero by MakeTable.
                EXPECT_EQ(PAD2CONTROLLER[k][p], 0) << "type " << k << " pad " << p << " keeps its start value";
            }
        }
        // Every note that names a pad is found again from that pad (one note a pad).
        for (int n = 0; n < 128; ++n)
        {
            const u8 p = CONTROLLER2PAD[k][n];
            // Type 5 is skipped because every one of its notes names pad 0, while only note 0 is
            // stored for that pad.
            if (p != 255 && k != 5)
            {
                EXPECT_EQ(PAD2CONTROLLER[k][p], n) << "type " << k << " note " << n;
            }
        }
    }
    // Which pads each type can address by note.
    auto reachable = [](int k) {
        // Counts the pads whose stored note leads back to them.
        int count = 0;
        for (int p = 0; p < NUM_PADS; ++p)
            count += CONTROLLER2PAD[k][PAD2CONTROLLER[k][p]] == p;
        return count;
    };
    EXPECT_EQ(reachable(0), 72);   // the top row goes by control change
    EXPECT_EQ(reachable(1), 72);
    EXPECT_EQ(reachable(2), 80);
    EXPECT_EQ(reachable(3), 80);
    EXPECT_EQ(reachable(4), 80);
    // Only pad 0 counts for type 5: the other pads keep note 0, and note 0 names pad 0.
    EXPECT_EQ(reachable(5), 1);
}

TEST(PadMaps, MakeTableEdgeCases)
{
    midiCtrlType = 3;
    MakeTable();
    // Type 3 inverts ExpectedPad: pad 0 goes to note 56, pad 64 to itself, and pad 72 to note 82.
    EXPECT_EQ(PAD2CONTROLLER[3][0], 56);
    EXPECT_EQ(PAD2CONTROLLER[3][56], 0);
    EXPECT_EQ(PAD2CONTROLLER[3][64], 64);
    EXPECT_EQ(PAD2CONTROLLER[3][72], 82);

    // The MK2's top-row pads keep their previous value.
    PAD2CONTROLLER[1][64] = 104;
    PAD2CONTROLLER[1][71] = 111;
    // Type 1 has no note for pads 64 to 71, so MakeTable writes nothing there and the preset 104
    // and 111 survive.
    midiCtrlType = 1;
    MakeTable();
    EXPECT_EQ(PAD2CONTROLLER[1][0], 81);
    EXPECT_EQ(PAD2CONTROLLER[1][79], 19);
    EXPECT_EQ(PAD2CONTROLLER[1][64], 104);
    EXPECT_EQ(PAD2CONTROLLER[1][71], 111);
    // Switching type left the APC mini's row as it was.
    EXPECT_EQ(PAD2CONTROLLER[3][0], 56);
    EXPECT_EQ(PAD2CONTROLLER[3][72], 82);
    // The rows of types never selected are untouched.
    for (int p = 0; p < NUM_PADS; ++p)
        EXPECT_EQ(PAD2CONTROLLER[4][p], 0);

    // Column 7 of the four bottom rows holds no key. Pad 56 is key 0, and pad 38 is key 27
    // ((7-3)*8+6).
    EXPECT_EQ(PAD2KEY[39], 255);
    EXPECT_EQ(PAD2KEY[47], 255);
    EXPECT_EQ(PAD2KEY[55], 255);
    EXPECT_EQ(PAD2KEY[63], 255);
    EXPECT_EQ(PAD2KEY[56], 0);
    EXPECT_EQ(PAD2KEY[38], 27);
    // The side-function map covers pads 64 to 71 as indices 0 to 7.
    EXPECT_EQ(PAD2STM[64], 0);
    EXPECT_EQ(PAD2STM[71], 7);
    // The track and block maps split that row: pads 64 to 67 are tracks only and 68 to 71 are
    // blocks only.
    for (int p = 68; p <= 71; ++p)
        EXPECT_EQ(PAD2TRK[p], 255);
    for (int p = 64; p <= 67; ++p)
        EXPECT_EQ(PAD2BLK[p], 255);
}

TEST(PadMaps, UnknownControllerTypeTouchesNoRowButBuildsTheFixedMaps)
{
    midiCtrlType = 6;
    MakeTable();
    for (int k = 0; k < 6; ++k)
        for (int p = 0; p < NUM_PADS; ++p)
            ASSERT_EQ(PAD2CONTROLLER[k][p], 0);
    EXPECT_EQ(PAD2KEY[56], 0);
    // Restores type 0 for the tests that run after this one.
    midiCtrlType = 0;
}

TEST(PadMaps, FixedMapsCoverExactlyTheirPads)
{
    midiCtrlType = 2;
    MakeTable();
    for (int p = 0; p < NUM_PADS; ++p)
    {
        // Steps occupy pads 0 to 31, the top four rows, each at its own index.
        EXPECT_EQ(PAD2STEP[p], p < 32 ? p : 255) << p;
        EXPECT_EQ(PAD2TRK[p], p >= 64 && p <= 67 ? p - 64 : 255) << p;
        EXPECT_EQ(PAD2BLK[p], p >= 68 && p <= 71 ? p - 68 : 255) << p;
        EXPECT_EQ(PAD2STM[p], p >= 64 && p <= 71 ? p - 64 : 255) << p;
    }
    // Keys and their pads are each other's inverse; keys rise from the bottom row.
    std::set<int> keyPads;
    for (int key = 0; key < NUM_KEYS; ++key)
    {
        const u8 pad = KEY2PAD[key];
        // Seven keys per row fill columns 0 to 6, starting from the bottom row. Key 0 is pad 56,
        // key 7 is pad 48, and key 27 is pad 38.
        EXPECT_EQ(pad, (7 - key / 7) * 8 + key % 7) << key;
        EXPECT_EQ(PAD2KEY[pad], key);
        keyPads.insert(pad);
    }
    int keys = 0;
    for (int p = 0; p < NUM_PADS; ++p)
        keys += PAD2KEY[p] != 255;
    // 28 is four rows of seven keys. The set size shows that no two keys share a pad.
    EXPECT_EQ(keys, 28);
    EXPECT_EQ(keyPads.size(), 28u);

    for (int s = 0; s < 32; ++s)
        EXPECT_EQ(STEP2PAD[s], s);
    for (int b = 0; b < 4; ++b)
    {
        EXPECT_EQ(BLK2PAD[b], 68 + b);
        EXPECT_EQ(PAD2BLK[BLK2PAD[b]], b);
    }
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(ST2PAD[i], 64 + i);
        EXPECT_EQ(PAD2STM[ST2PAD[i]], i);
    }
    // Lengths halve along noteValName, from 32 for "1/1" down to 1 for "1/32".
    const u16 lens[6] = { 32, 16, 8, 4, 2, 1 };
    for (int v = 0; v < 6; ++v)
        EXPECT_EQ(NOTEVAL2LEN[v], lens[v]);
}

TEST(NameTables, EveryEntryAsTheSystemShowsIt)
{
    const char* ctrl[6] = { "Novation Launchpad MK1 (Non-RGB)", "Novation Launchpad MK2 (RGB)",
                            "Novation Launchpad Pro, X, MiniMK3", "Akai Professional APC mini",
                            "General Controller", "JavaScript-Controlled" };
    const char* states[5] = { "OFF", "MUTE", "ON", "TIE", "SKIP" };
    const char* vals[6] = { "1/1", "1/2", "1/4", "1/8", "1/16", "1/32" };
    const char* scales[26] = { "Chromatic", "Major", "Minor", "Harmonic Minor", "Major Pentatonic",
                               "Minor Pentatonic", "Blues", "Japanese", "Freygish", "Gypsy", "Flamenco",
                               "Altered", "Whole Tone", "Half-Whole Dim", "Whole-Half Dim",
                               "User Scale 1", "User Scale 2", "User Scale 3", "User Scale 4",
                               "User Scale 5", "User Scale 6", "User Scale 7", "User Scale 8",
                               "User Scale 9", "User Scale 10", "<User Scale Buffer>" };
    const char* roots[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    // These fail the build if a table's length changes, before any string is compared.
    static_assert(sizeof(midiCtrlTypeName) / sizeof(*midiCtrlTypeName) == 6);
    static_assert(sizeof(stepStatusName) / sizeof(*stepStatusName) == 5);
    static_assert(sizeof(noteValName) / sizeof(*noteValName) == 6);
    static_assert(sizeof(scaleName) / sizeof(*scaleName) == 26);
    static_assert(sizeof(rootName) / sizeof(*rootName) == 12);
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(midiCtrlTypeName[i], ctrl[i]);
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(stepStatusName[i], states[i]);
    // Checks that the status constants index the matching names at both ends of the table.
    EXPECT_STREQ(stepStatusName[ST_OFF], "OFF");
    EXPECT_STREQ(stepStatusName[ST_SKIP], "SKIP");
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(noteValName[i], vals[i]);
    for (int i = 0; i < 26; ++i)
        EXPECT_STREQ(scaleName[i], scales[i]);
    for (int i = 0; i < 12; ++i)
        EXPECT_STREQ(rootName[i], roots[i]);
}
