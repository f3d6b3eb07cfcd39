// The grid as a tiny dot-matrix display: glyph tables, the pad layouts they
// are drawn on, and the drawing routines (numbers, two-letter names, the
// circle of the twelve tones, short numbers), plus the integer formatting of
// the status lines.
#include "logic/Logic.h"
#include "logic/Glyphs.h"
#include <cstdio>
#include <cstring>
#include <vector>

// ---------------------------------------------------------------------------
// Glyph tables (rows top to bottom in the comments, '#' lit)
// ---------------------------------------------------------------------------
const u32 CD_0[16] = { 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 0 }; // ### #.# #.# #.# ###
// Full glyphs are read row-major three cells to a row, so cell row*3+c is column c of row r, and
// cell 15 is never read by the drawing routines here.
const u32 CD_1[16] = { 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0 }; // ..# ..# ..# ..# ..#
const u32 CD_2[16] = { 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0 }; // ### ..# ### #.. ###
const u32 CD_3[16] = { 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0 }; // ### ..# ### ..# ###
const u32 CD_4[16] = { 1, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 1, 0, 0, 1, 0 }; // #.# #.# ### ..# ..#
const u32 CD_5[16] = { 1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0 }; // ### #.. ### ..# ###
const u32 CD_6[16] = { 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0 }; // ### #.. ### #.# ###
const u32 CD_7[16] = { 1, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0 }; // ### ..# ..# ..# ..#
const u32 CD_8[16] = { 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0 }; // ### #.# ### #.# ###
const u32 CD_9[16] = { 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0 }; // ### #.# ### ..# ###
const u32 CD_OFF[16] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }; // ... ... ... ... ...
const u32 CD_A[16] = { 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 0 }; // .#. #.# ### #.# #.#
const u32 CD_B[16] = { 1, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 1, 0, 0 }; // ##. #.# ##. #.# ##.
const u32 CD_C[16] = { 0, 1, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0 }; // .## #.. #.. #.. .##
const u32 CD_D[16] = { 1, 1, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 1, 0, 0 }; // ##. #.# #.# #.# ##.
const u32 CD_E[16] = { 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0 }; // ### #.. ### #.. ###
const u32 CD_F[16] = { 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0 }; // ### #.. ### #.. #..
const u32 CD_G[16] = { 0, 1, 1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0 }; // .## #.. #.# #.# .##
const u32 CD_H[16] = { 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 0 }; // #.# #.# ### #.# #.#
const u32 CD_I[16] = { 1, 1, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 1, 1, 0 }; // ### .#. .#. .#. ###
const u32 CD_J[16] = { 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 0 }; // ..# ..# ..# #.# .#.
const u32 CD_K[16] = { 1, 0, 1, 1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0 }; // #.# #.# ##. #.# #.#
const u32 CD_L[16] = { 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 1, 0 }; // #.. #.. #.. #.. ###
const u32 CD_M[16] = { 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 0 }; // #.# ### ### #.# #.#
const u32 CD_N[16] = { 1, 1, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0 }; // ##. #.# #.# #.# #.#
const u32 CD_O[16] = { 0, 1, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 1, 0, 0 }; // .#. #.# #.# #.# .#.
const u32 CD_P[16] = { 1, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0, 0 }; // ##. #.# ##. #.. #..
const u32 CD_R[16] = { 1, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0 }; // ##. #.# ##. #.# #.#
const u32 CD_S[16] = { 0, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0 }; // .## #.. .#. ..# ##.
const u32 CD_T[16] = { 1, 1, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0 }; // ### .#. .#. .#. .#.
const u32 CD_U[16] = { 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 0 }; // #.# #.# #.# #.# ###
const u32 CD_V[16] = { 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 1, 0, 0 }; // #.# #.# #.# #.# .#.
const u32 CD_W[16] = { 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0 }; // #.# #.# ### ### #.#
const u32 CD_X[16] = { 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0 }; // #.# #.# .#. #.# #.#
const u32 CD_Y[16] = { 1, 0, 1, 1, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0 }; // #.# #.# .#. .#. .#.
const u32 CD_MINUS[16] = { 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0 }; // ... ... ### ... ...
const u32 CD_PLUS[16] = { 0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0 }; // ... .#. ### .#. ...
const u32 CD_LESS[16] = { 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0 }; // ..# .#. #.. .#. ..#
const u32 CD_GREAT[16] = { 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0 }; // #.. .#. ..# .#. #..
// The narrow glyphs use only cells 0..9 as two columns by five rows (cell row*2+col); the arrays
// keep 16 entries so they have the same type as the full glyphs and share CD_NDIGIT-style lookup.
const u32 CD_N1[16] = { 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0 }; // .# .# .# .# .#
const u32 CD_N2[16] = { 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0 }; // ## .# ## #. ##
const u32 CD_N3[16] = { 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0 }; // ## .# ## .# ##
const u32 CD_N4[16] = { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0 }; // #. #. ## .# .#
const u32 CD_N5[16] = { 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0 }; // ## #. ## .# ##
const u32 CD_N6[16] = { 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0 }; // #. #. ## ## ##
const u32 CD_N7[16] = { 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0 }; // ## .# .# .# .#
const u32 CD_N8[16] = { 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0 }; // ## ## .. ## ##
const u32 CD_N9[16] = { 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0 }; // ## ## .# .# .#
const u32 CD_NMINUS[16] = { 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }; // .. .. ## .. ..
const u32 CD_NMINUS1[16] = { 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0 }; // .# .# ## .# .#
// Short glyphs go up to 12 so DispNumShort can draw a tens value of 10..12; for example 129 splits
// into tens 12 (CDF_12) and units 9 (CDF_9).
const u32 CDF_0[12] = { 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1 }; // ### #.# #.# ###
const u32 CDF_1[12] = { 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1 }; // ..# ..# ..# ..#
const u32 CDF_2[12] = { 1, 1, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1 }; // ##. ..# .#. ###
const u32 CDF_3[12] = { 1, 1, 1, 0, 1, 1, 0, 0, 1, 1, 1, 1 }; // ### .## ..# ###
const u32 CDF_4[12] = { 1, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 1 }; // #.# #.# ### ..#
const u32 CDF_5[12] = { 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0 }; // ### ##. ..# ##.
const u32 CDF_6[12] = { 1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1 }; // #.. ### #.# ###
const u32 CDF_7[12] = { 1, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1 }; // ### ..# ..# ..#
const u32 CDF_8[12] = { 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1 }; // ### ### #.# ###
const u32 CDF_9[12] = { 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 1 }; // ### #.# ### ..#
const u32 CDF_10[12] = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }; // ### ### ### ###
const u32 CDF_11[12] = { 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1 }; // #.# #.# #.# #.#
const u32 CDF_12[12] = { 1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1 }; // ### #.# ##. ###
const u32 CDF_OFF[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }; // ... ... ... ...
// DispNumShort draws this bar in both glyph places when its number is above 129.
const u32 CDF_UBAR[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1 }; // ... ... ... ###

const u32* const CD_DIGIT[10] = { CD_0, CD_1, CD_2, CD_3, CD_4, CD_5, CD_6, CD_7, CD_8, CD_9 };
// Entry 0 is null so a hundreds digit of 0 draws nothing: Lit reads a null glyph as all cells off.
const u32* const CD_NDIGIT[10] = { nullptr, CD_N1, CD_N2, CD_N3, CD_N4, CD_N5, CD_N6, CD_N7, CD_N8, CD_N9 };
const u32* const CDF_DIGIT[13] = { CDF_0, CDF_1, CDF_2, CDF_3, CDF_4, CDF_5, CDF_6,
                                   CDF_7, CDF_8, CDF_9, CDF_10, CDF_11, CDF_12 };

// ---------------------------------------------------------------------------
// Pad layouts
// ---------------------------------------------------------------------------
const u8 MON2PAD[40] = { 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                         14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                         28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39 };

// Pads are numbered row*8+column, so 32..62 are grid rows 4..7; row 0 of layout 0 starts at 33
// (column 1), layout 1 skips 35, 43, 51 and 59 (column 3), and layout 2 starts at 32 (column 0).
const u8 MONNUMS2PAD[3][24] = {
    { 33, 34, 35, 36, 37, 38, 41, 42, 43, 44, 45, 46, 49, 50, 51, 52, 53, 54, 57, 58, 59, 60, 61, 62 },
    { 32, 33, 34, 36, 37, 38, 40, 41, 42, 44, 45, 46, 48, 49, 50, 52, 53, 54, 56, 57, 58, 60, 61, 62 },
    { 32, 33, 34, 35, 36, 37, 40, 41, 42, 43, 44, 45, 48, 49, 50, 51, 52, 53, 56, 57, 58, 59, 60, 61 },
};

// The outer and inner tone rings of the step area, tone 0..11 above the root.
const u8 P_CC_UPPER[12] = { 3, 4, 5, 14, 21, 20, 19, 18, 17, 8, 1, 2 };
const u8 P_CC_LOWER[12] = { 11, 12, 13, 22, 29, 28, 27, 26, 25, 16, 9, 10 };

// Direction of a circle step: 0 down, 1 nearest, 2 up.
u8 tpDir = 1;

// ---------------------------------------------------------------------------
// Drawing routines
// ---------------------------------------------------------------------------
static bool Lit(const u32* glyph, int cell)
{
    // A null glyph stands for a blank place, which lets callers suppress a digit by passing
    // nullptr instead of CD_OFF.
    return glyph != nullptr && glyph[cell] != 0;
}

// Draws n across the 8 x 5 number area: columns 0..1 take the narrow hundreds or sign glyph,
// columns 2..4 the tens, 5..7 the units. Values outside -199..999 leave the layer untouched.
// Example -123: a is 123, the hundreds place gets CD_NMINUS1 (minus and 1), tens 2, units 3.
void DispNum(disp_t* layer, i16 n)
{
    LOGIC_LOCK;
    if (layer == nullptr || n < -199 || n > 999)
        return;
    const int a = n < 0 ? -n : n;
    const int hundreds = a / 100;
    const int tens = (a / 10) % 10;
    const int units = a % 10;

    const u32* hGlyph = nullptr;
    // Negative numbers put the sign in the hundreds place, which is why only -199 and above fit:
    // the narrow place can show a minus alone or a minus with 1.
    if (n < 0)
        hGlyph = a >= 100 ? CD_NMINUS1 : CD_NMINUS;
    else if (hundreds > 0)
        hGlyph = CD_NDIGIT[hundreds];
    // A leading zero ten is blanked only below 100, so 105 still draws its middle 0 while 5 draws
    // a single digit.
    const u32* tGlyph = (a < 100 && tens == 0) ? nullptr : CD_DIGIT[tens];
    const u32* uGlyph = CD_DIGIT[units];

    for (int row = 0; row < 5; ++row)
    {
        for (int col = 0; col < 8; ++col)
        {
            bool lit;
            disp_t colour;
            if (col < 2)
            {
                lit = Lit(hGlyph, row * 2 + col);
                // With a minus and a 1 sharing the narrow place, column 0 (which holds only the
                // minus) is amber so the sign reads apart from the green 1.
                colour = (col == 0 && n <= -100) ? D_AMBER : D_GREEN;
            }
            else if (col < 5)
            {
                lit = Lit(tGlyph, row * 3 + col - 2);
                colour = D_AMBER;
            }
            else
            {
                lit = Lit(uGlyph, row * 3 + col - 5);
                colour = D_GREEN;
            }
            // MON2PAD maps each cell to the pad of the same index, so cell row*8+col lands on that
            // pad.
            layer[MON2PAD[row * 8 + col]] = lit ? colour : D_OFF;
        }
    }
}

// Draws two 3 x 5 glyphs side by side, the left one in columns 0..2 and the right one in columns
// 4..6. Place 1 uses grid rows 0..4; any other place uses rows 3..7. Unlike DispNum it writes rows
// of 8 pads directly rather than going through MON2PAD.
void DispChara(disp_t* layer, const u32* left, const u32* right, disp_t colour, u8 place)
{
    LOGIC_LOCK;
    if (layer == nullptr)
        return;
    const int firstRow = place == 1 ? 0 : 3;
    for (int row = 0; row < 5; ++row)
    {
        disp_t* line = layer + (firstRow + row) * 8;
        for (int c = 0; c < 3; ++c)
        {
            line[c] = Lit(left, row * 3 + c) ? colour : D_OFF;
            line[4 + c] = Lit(right, row * 3 + c) ? colour : D_OFF;
        }
        // Column 3 is always cleared so the two glyphs stay one column apart.
        line[3] = D_OFF;
        // In the lower rows the right-hand column holds menu pads: leave it.
        if (place == 1)
            line[7] = D_OFF;
    }
}

// The tone and direction last drawn, and a direction waiting to be confirmed.
// They start on tone 0 with no direction drawn yet.
static u8 tonePre = 0;
static u8 tpDirPre = NONE;
static u8 tpDirNext = NONE;

// With tone 0..11 it redraws the ring, tones 1..11 above the root coloured by direction and the
// chosen tone red. With any larger value it only redraws the direction pads 10 and 12: green for
// down or nearest, amber for up or nearest.
void DispTpCC(u8 tone)
{
    LOGIC_LOCK;
    // viewMode indexes dispBufByOpe, so an out-of-range mode draws nothing.
    if ((int) viewMode < 0 || (int) viewMode >= NUM_MODES)
        return;
    disp_t* layer = dispBufByOpe[viewMode];
    if (tone < 12)
    {
        for (int p = 0; p < 40; ++p)
            layer[p] = D_OFF;
        // Tone 0 is skipped here and stays off unless it is the chosen tone. In nearest mode tones
        // 1..6 are amber and 7..11 green.
        for (int k = 1; k < 12; ++k)
        {
            disp_t colour;
            if (tpDir == 0)
                colour = D_GREEN;
            else if (tpDir == 2)
                colour = D_AMBER;
            else
                colour = k <= 6 ? D_AMBER : D_GREEN;
            layer[P_CC_UPPER[k]] = colour;
        }
        layer[P_CC_UPPER[tone]] = D_RED;
        tonePre = tone;
        tpDirPre = tpDir;
    }
    else
    {
        // The last drawn tone is restored to red, since pads 10..12 may have overwritten ring
        // pads.
        if (tonePre < 12)
            layer[P_CC_UPPER[tonePre]] = D_RED;
        layer[10] = layer[11] = layer[12] = D_OFF;
        // Trace: with tpDirPre 1, a change to 2 sets tpDirNext 2 and lights pad 12; a second call
        // still at 2 sets tpDir back to 1 and clears tpDirNext.
        if (tpDir == tpDirNext)
        {
            // The same direction chosen twice: back to the one drawn last
            // (when there is one).
            if (tpDirPre <= 2)
                tpDir = tpDirPre;
            tpDirNext = NONE;
        }
        else if (tpDir != tpDirPre)
        {
            tpDirNext = tpDir;
            if (tpDir == 0 || tpDir == 1)
                layer[10] = D_GREEN;
            if (tpDir == 1 || tpDir == 2)
                layer[12] = D_AMBER;
        }
    }
    // Command view marks the bottom row of the 40-pad area red; no ring pad lies there, since the
    // ring pads stop at 21.
    if (viewMode == VM_COMMAND)
        for (int p = 32; p < 40; ++p)
            layer[p] = D_RED;
}

// Draws n in four rows as two short glyphs, tens then units. Example 57 gives CDF_5 then CDF_7; 7
// gives a blank first place and CDF_7. Layouts above 2 are ignored.
void DispNumShort(u8 n, u8 layout)
{
    LOGIC_LOCK;
    if (layout > 2)
        return;
    const bool outOfRange = n > 129;
    const u32* first;
    const u32* second;
    if (outOfRange)
    {
        first = second = CDF_UBAR;
    }
    else
    {
        const int tens = n / 10;
        const int units = n % 10;
        first = tens == 0 ? nullptr : CDF_DIGIT[tens];
        // In layout 1 a units digit of 1 is blanked, so 41 shows only the 4.
        second = (layout == 1 && units == 1) ? nullptr : CDF_DIGIT[units];
    }
    // From 100 up the tens glyph is 10..12, and its left column turns green to set it apart from
    // an ordinary tens digit.
    const bool allGreen = layout == 1 || outOfRange;
    // Layout 0 draws into the property view's buffer; layouts 1 and 2 draw into the main view's
    // buffer.
    disp_t* layer = dispBufPre[layout == 0 ? VM_PROPERTY : VM_MAIN];
    for (int row = 0; row < 4; ++row)
    {
        for (int c = 0; c < 3; ++c)
        {
            disp_t colour1 = D_AMBER;
            if (allGreen || (c == 0 && n > 99))
                colour1 = D_GREEN;
            layer[MONNUMS2PAD[layout][row * 6 + c]] = Lit(first, row * 3 + c) ? colour1 : D_OFF;
            layer[MONNUMS2PAD[layout][row * 6 + 3 + c]] = Lit(second, row * 3 + c) ? D_GREEN : D_OFF;
        }
    }
}

// ---------------------------------------------------------------------------
// Formatting of one integer
// ---------------------------------------------------------------------------

// A pattern is accepted when it holds at most one conversion, which takes
// an int (d, i, o, u, x, X or c, with flags, width and precision digits but
// no '*' and no length modifier); "%%" is literal text. Anything else would
// make the formatting read arguments that are not there.
static bool IsIntPattern(const char* fmt)
{
    int conversions = 0;
    for (const char* p = fmt; *p != 0; ++p)
    {
        if (*p != '%')
            continue;
        // A '%' at the end leaves p on the terminator; the loops below then stop there, and the
        // check at the conversion letter returns false before the loop could step past the end.
        ++p;
        if (*p == '%')
            continue;
        // strchr also matches the terminating NUL, so the explicit check on 0 is what stops the
        // scan at the end of the string.
        while (*p != 0 && std::strchr("-+ #0", *p) != nullptr)
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.')
        {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        if (*p == 0 || std::strchr("diouxXc", *p) == nullptr)
            return false;
        // A second conversion would read a second argument, so the whole pattern is refused.
        if (++conversions > 1)
            return false;
    }
    return true;
}

// A pattern that IsIntPattern refuses is returned as literal text with the value unused. A null
// pattern, or one that formats to nothing or fails, gives an empty string.
juce::String format(const char* fmt, int value)
{
    if (fmt == nullptr)
        return {};
    if (!IsIntPattern(fmt))
        return juce::String(fmt);
    // The first call only measures; the buffer below gets one extra char for the terminator that
    // snprintf always writes.
    const int len = std::snprintf(nullptr, 0, fmt, value);
    if (len <= 0)
        return {};
    std::vector<char> buf((size_t) len + 1);
    std::snprintf(buf.data(), buf.size(), fmt, value);
    return juce::String(buf.data(), (size_t) len);
}
