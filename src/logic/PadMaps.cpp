// Pad numbering of the controllers and the per-pad lookup maps.
//
// Pads: 0-63 the 8 x 8 grid row by row from the top left (0-31 step pads,
// 32-63 the keyboard area), 64-71 the top row, 72-75 Play, Shift, Loop and
// Mode, 76-79 F1-F4. 255 means none in every map.
#include "logic/Logic.h"
#include "shared/NameTables.h"

// The pad of each incoming note number per controller type (255 none);
// r = grid row 0-7 from the top, c = column 0-7.
const u8 CONTROLLER2PAD[6][128] = {
    // 0 Novation Launchpad MK1: note 16r + c -> pad 8r + c, note 16r + 8 -> pad 72 + r
    {
          0,   1,   2,   3,   4,   5,   6,   7,  72, 255, 255, 255, 255, 255, 255, 255,  // notes 0-15
          8,   9,  10,  11,  12,  13,  14,  15,  73, 255, 255, 255, 255, 255, 255, 255,  // notes 16-31
         16,  17,  18,  19,  20,  21,  22,  23,  74, 255, 255, 255, 255, 255, 255, 255,  // notes 32-47
         24,  25,  26,  27,  28,  29,  30,  31,  75, 255, 255, 255, 255, 255, 255, 255,  // notes 48-63
         32,  33,  34,  35,  36,  37,  38,  39,  76, 255, 255, 255, 255, 255, 255, 255,  // notes 64-79
         40,  41,  42,  43,  44,  45,  46,  47,  77, 255, 255, 255, 255, 255, 255, 255,  // notes 80-95
         48,  49,  50,  51,  52,  53,  54,  55,  78, 255, 255, 255, 255, 255, 255, 255,  // notes 96-111
         56,  57,  58,  59,  60,  61,  62,  63,  79, 255, 255, 255, 255, 255, 255, 255,  // notes 112-127
    },
    // 1 Novation Launchpad MK2: note 10(8 - r) + 1 + c -> pad 8r + c, note 10(8 - r) + 9 -> pad 72 + r
    {
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  56,  57,  58,  59,  60,  // notes 0-15
         61,  62,  63,  79, 255,  48,  49,  50,  51,  52,  53,  54,  55,  78, 255,  40,  // notes 16-31
         41,  42,  43,  44,  45,  46,  47,  77, 255,  32,  33,  34,  35,  36,  37,  38,  // notes 32-47
         39,  76, 255,  24,  25,  26,  27,  28,  29,  30,  31,  75, 255,  16,  17,  18,  // notes 48-63
         19,  20,  21,  22,  23,  74, 255,   8,   9,  10,  11,  12,  13,  14,  15,  73,  // notes 64-79
        255,   0,   1,   2,   3,   4,   5,   6,   7,  72, 255, 255, 255, 255, 255, 255,  // notes 80-95
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // notes 96-111
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // notes 112-127
    },
    // 2 Novation Launchpad Pro, X, MiniMK3: as the MK2, and notes 91-98 -> pads 64-71
    {
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  56,  57,  58,  59,  60,  // notes 0-15
         61,  62,  63,  79, 255,  48,  49,  50,  51,  52,  53,  54,  55,  78, 255,  40,  // notes 16-31
         41,  42,  43,  44,  45,  46,  47,  77, 255,  32,  33,  34,  35,  36,  37,  38,  // notes 32-47
         39,  76, 255,  24,  25,  26,  27,  28,  29,  30,  31,  75, 255,  16,  17,  18,  // notes 48-63
         19,  20,  21,  22,  23,  74, 255,   8,   9,  10,  11,  12,  13,  14,  15,  73,  // notes 64-79
        255,   0,   1,   2,   3,   4,   5,   6,   7,  72, 255,  64,  65,  66,  67,  68,  // notes 80-95
         69,  70,  71, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // notes 96-111
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // notes 112-127
    },
    // 3 APC mini: note 8(7 - r) + c -> pad 8r + c, notes 64-71 -> pads 64-71, notes 82-89 -> pads 72-79
    {
         56,  57,  58,  59,  60,  61,  62,  63,  48,  49,  50,  51,  52,  53,  54,  55,  // notes 0-15
         40,  41,  42,  43,  44,  45,  46,  47,  32,  33,  34,  35,  36,  37,  38,  39,  // notes 16-31
         24,  25,  26,  27,  28,  29,  30,  31,  16,  17,  18,  19,  20,  21,  22,  23,  // notes 32-47
          8,   9,  10,  11,  12,  13,  14,  15,   0,   1,   2,   3,   4,   5,   6,   7,  // notes 48-63
         64,  65,  66,  67,  68,  69,  70,  71, 255, 255, 255, 255, 255, 255, 255, 255,  // notes 64-79
        255, 255,  72,  73,  74,  75,  76,  77,  78,  79, 255, 255, 255, 255, 255, 255,  // notes 80-95
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // notes 96-111
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // notes 112-127
    },
    // 4 General Controller: note n -> pad n for n 0-79
    {
          0,   1,   2,   3,   4,   5,   6,   7,   8,   9,  10,  11,  12,  13,  14,  15,  // notes 0-15
         16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  // notes 16-31
         32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  // notes 32-47
         48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  // notes 48-63
         64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  // notes 64-79
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // notes 80-95
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // notes 96-111
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // notes 112-127
    },
    // 5 JavaScript-Controlled: never used for input (controller input goes to the script)
    {
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // notes 0-15
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // notes 16-31
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // notes 32-47
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // notes 48-63
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // notes 64-79
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // notes 80-95
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // notes 96-111
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // notes 112-127
    },
};

// The controller note of each pad for each controller type; MakeTable fills
// the row of the current type. Pads no note maps to keep their earlier value.
u8 PAD2CONTROLLER[6][NUM_PADS];
u8 PAD2STEP[NUM_PADS];
u8 PAD2TRK[NUM_PADS];
u8 PAD2BLK[NUM_PADS];
u8 PAD2STM[NUM_PADS];
u8 PAD2KEY[NUM_PADS];

// Keyboard keys rise from the bottom row upward, each row left to right;
// the right-hand pad of each row is not a key.
const u8 KEY2PAD[NUM_KEYS] = { 56, 57, 58, 59, 60, 61, 62, 48, 49, 50, 51, 52, 53, 54,
                               40, 41, 42, 43, 44, 45, 46, 32, 33, 34, 35, 36, 37, 38 };
const u8 BLK2PAD[4] = { 68, 69, 70, 71 };
const u8 STEP2PAD[32] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                          16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31 };
const u8 ST2PAD[8] = { 64, 65, 66, 67, 68, 69, 70, 71 };
// Length of each note value ("1/1" .. "1/32") in thirty-second notes.
const u16 NOTEVAL2LEN[6] = { 32, 16, 8, 4, 2, 1 };

static_assert(sizeof(midiCtrlTypeName) / sizeof(midiCtrlTypeName[0]) == 6, "one name per controller type");
static_assert(sizeof(noteValName) / sizeof(noteValName[0]) == sizeof(NOTEVAL2LEN) / sizeof(NOTEVAL2LEN[0]),
              "one length per note value");

void MakeTable()
{
    LOGIC_LOCK;

    // The controller row of the current type: the first note that maps to a
    // pad wins. An unknown type leaves every row alone.
    const u32 k = midiCtrlType;
    if (k < 6)
    {
        for (int p = 0; p < NUM_PADS; ++p)
        {
            for (int n = 0; n < 128; ++n)
            {
                if (CONTROLLER2PAD[k][n] == p)
                {
                    PAD2CONTROLLER[k][p] = (u8) n;
                    break;
                }
            }
        }
    }

    for (int p = 0; p < NUM_PADS; ++p)
    {
        PAD2STEP[p] = p < 32 ? (u8) p : NONE;
        PAD2TRK[p] = (p >= 64 && p <= 67) ? (u8) (p - 64) : NONE;
        PAD2BLK[p] = (p >= 68 && p <= 71) ? (u8) (p - 68) : NONE;
        PAD2STM[p] = (p >= 64 && p <= 71) ? (u8) (p - 64) : NONE;
        PAD2KEY[p] = NONE;
    }
    for (int key = 0; key < NUM_KEYS; ++key)
    {
        const u8 pad = KEY2PAD[key];
        if (pad < NUM_PADS)
            PAD2KEY[pad] = (u8) key;
    }
}
