// Glyphs on the grid: the glyph shapes, numbers, two-letter names, short
// numbers, the circle of the twelve tones, and the integer formatting.
#include "DisplayRig.h"
#include "logic/Glyphs.h"

using Rows = std::vector<std::string>;

namespace
{
// Rows "a b c" (space separated) into a vector.
Rows R(const std::string& text)
{
    // R splits on every single space, so two spaces in a row give an empty row and an empty text
    // gives one empty row. Each row must then match the output of GlyphRows or Picture character
    // for character.
    Rows out;
    std::string cur;
    for (char ch : text)
    {
        if (ch == ' ')
        {
            out.push_back(cur);
            cur.clear();
        }
        else
            cur += ch;
    }
    // The last row has no space after it, so it is pushed once the loop ends; without this push
    // the bottom row would be dropped.
    out.push_back(cur);
    return out;
}

// Expected picture of one glyph cell range: lit -> colour char, dark -> '.'.
std::string Cells(const u32* glyph, int cols, int row, char colour)
{
    // Cell (row, c) of a glyph is glyph[row * cols + c]; with cols 3 and row 2 the row reads
    // entries 6, 7 and 8. A null glyph gives an all-dark row of the same width.
    std::string s;
    for (int c = 0; c < cols; ++c)
        s += (glyph != nullptr && glyph[row * cols + c]) ? colour : '.';
    return s;
}
}  // namespace

// ---------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------

TEST(Glyphs, TheDocumentedShapesMatchExactly)
{
    // Each string lists the rows from top to bottom, with '#' for lit and '.' for dark. CD glyphs
    // are 3 wide and 5 high, CD_N glyphs 2 by 5, and CDF glyphs 3 by 4.
    EXPECT_EQ(GlyphRows(CD_1, 3, 5), R("..# ..# ..# ..# ..#"));
    EXPECT_EQ(GlyphRows(CD_4, 3, 5), R("#.# #.# ### ..# ..#"));
    EXPECT_EQ(GlyphRows(CD_7, 3, 5), R("### ..# ..# ..# ..#"));
    EXPECT_EQ(GlyphRows(CD_C, 3, 5), R(".## #.. #.. #.. .##"));
    EXPECT_EQ(GlyphRows(CD_P, 3, 5), R("##. #.# ##. #.. #.."));
    EXPECT_EQ(GlyphRows(CD_X, 3, 5), R("#.# #.# .#. #.# #.#"));
    EXPECT_EQ(GlyphRows(CD_N2, 2, 5), R("## .# ## #. ##"));
    EXPECT_EQ(GlyphRows(CD_NMINUS1, 2, 5), R(".# .# ## .# .#"));
    EXPECT_EQ(GlyphRows(CDF_5, 3, 4), R("### ##. ..# ##."));
    EXPECT_EQ(GlyphRows(CDF_10, 3, 4), R("### ### ### ###"));
    EXPECT_EQ(GlyphRows(CDF_11, 3, 4), R("#.# #.# #.# #.#"));
    EXPECT_EQ(GlyphRows(CDF_12, 3, 4), R("### #.# ##. ###"));
    EXPECT_EQ(GlyphRows(CDF_UBAR, 3, 4), R("... ... ... ###"));
}

TEST(Glyphs, CellsBeyondTheGlyphSizeAreDarkAndBlanksAreBlank)
{
    // A 3x5 glyph uses entries 0 to 14, so entry 15 must stay zero and at least one of the 15 must
    // be lit. A 2x5 narrow glyph uses only entries 0 to 9. CD_OFF is checked over 16 entries and
    // CDF_OFF over 12 (3x4).
    const u32* full[] = { CD_0, CD_1, CD_2, CD_3, CD_4, CD_5, CD_6, CD_7, CD_8, CD_9, CD_A, CD_B, CD_C,
                          CD_D, CD_E, CD_F, CD_G, CD_H, CD_I, CD_J, CD_K, CD_L, CD_M, CD_N, CD_O, CD_P,
                          CD_R, CD_S, CD_T, CD_U, CD_V, CD_W, CD_X, CD_Y, CD_MINUS, CD_PLUS, CD_LESS, CD_GREAT };
    for (auto* g : full)
    {
        EXPECT_EQ(g[15], 0u);
        int lit = 0;
        for (int i = 0; i < 15; ++i)
            lit += g[i] != 0;
        EXPECT_GT(lit, 0);
    }
    const u32* narrow[] = { CD_N1, CD_N2, CD_N3, CD_N4, CD_N5, CD_N6, CD_N7, CD_N8, CD_N9, CD_NMINUS, CD_NMINUS1 };
    for (auto* g : narrow)
        for (int i = 10; i < 16; ++i)
            EXPECT_EQ(g[i], 0u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(CD_OFF[i], 0u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(CDF_OFF[i], 0u);
    EXPECT_EQ(GlyphRows(CD_MINUS, 3, 5), R("... ... ### ... ..."));
    EXPECT_EQ(GlyphRows(CD_NMINUS, 2, 5), R(".. .. ## .. .."));
}

TEST(Glyphs, DigitsOfEachFamilyCanBeToldApart)
{
    // CD_DIGIT is compared pairwise over 0 to 9. CD_NDIGIT is compared only from index 1, because
    // a > 0 keeps entry 0 out of every comparison. CDF_DIGIT holds 13 shapes that must all differ.
    for (int a = 0; a < 10; ++a)
        for (int b = a + 1; b < 10; ++b)
        {
            EXPECT_NE(GlyphRows(CD_DIGIT[a], 3, 5), GlyphRows(CD_DIGIT[b], 3, 5)) << a << " " << b;
            if (a > 0)
            {
                EXPECT_NE(GlyphRows(CD_NDIGIT[a], 2, 5), GlyphRows(CD_NDIGIT[b], 2, 5)) << a << " " << b;
            }
        }
    for (int a = 0; a < 13; ++a)
        for (int b = a + 1; b < 13; ++b)
            EXPECT_NE(GlyphRows(CDF_DIGIT[a], 3, 4), GlyphRows(CDF_DIGIT[b], 3, 4)) << a << " " << b;
}

TEST(Glyphs, TheShortNumberLayoutsCoverTheirColumns)
{
    for (int l = 0; l < 3; ++l)
        for (int i = 0; i < 24; ++i)
        {
            // Each layout maps 24 cells, 4 rows of 6, to pads: pad / 8 is the grid row, starting
            // at row 4, and pad % 8 is the column. Layout 0 uses columns 1 to 6, layout 1 uses 0,
            // 1, 2, 4, 5, 6, skipping column 3, and layout 2 uses 0 to 5. In layout 1, cell 9 is
            // row 5, column 4, so pad 44.
            const int pad = MONNUMS2PAD[l][i];
            const int row = i / 6, cell = i % 6;
            EXPECT_EQ(pad / 8, 4 + row);
            const int expectedCol = l == 0 ? 1 + cell : l == 1 ? (cell < 3 ? cell : cell + 1) : cell;
            EXPECT_EQ(pad % 8, expectedCol) << "layout " << l << " cell " << i;
        }
    // For the first 40 pads (rows 0 to 4 of eight), MON2PAD must return the pad number unchanged.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(MON2PAD[i], i);
}

// ---------------------------------------------------------------------------
// DispNum
// ---------------------------------------------------------------------------

TEST(GlyphNumber, ThreeDigitsInTheirPlacesAndColours)
{
    disp_t layer[NUM_PADS];
    FillLayer(layer, D_RED);
    DispNum(layer, 247);
    // In each row, columns 0 and 1 hold the narrow hundreds digit in green, columns 2 to 4 the
    // tens in amber, and columns 5 to 7 the units in green. Dark cells overwrite the red fill in
    // rows 0 to 4, while pads 40 and up keep it.
    EXPECT_EQ(Picture(layer, 0, 4), R("GGA.AGGG .GA.A..G GGAAA..G G...A..G GG..A..G"));
    for (int p = 40; p < NUM_PADS; ++p)
        EXPECT_EQ(layer[p], D_RED) << "pad " << p << " is outside the number area";
}

TEST(GlyphNumber, NegativeNumbersBelowMinusNinetyNineLightTheFirstColumnAmber)
{
    disp_t layer[NUM_PADS];
    FillLayer(layer, D_RED);
    DispNum(layer, -147);
    // Below -99, column 0 shows only an amber cell on row 2 for the minus, over the right column
    // of the narrow 1; for -147 the tens 4 and units 7 follow as for a positive number.
    EXPECT_EQ(Picture(layer, 0, 4), R(".GA.AGGG .GA.A..G AGAAA..G .G..A..G .G..A..G"));

    // For -5 the narrow minus takes the hundreds place and the tens place stays dark.
    DispNum(layer, -5);
    Rows expected;
    for (int r = 0; r < 5; ++r)
        expected.push_back(Cells(CD_NMINUS, 2, r, 'G') + "..." + Cells(CD_5, 3, r, 'G'));
    EXPECT_EQ(Picture(layer, 0, 4), expected);

    // For -100, column 0 again carries the amber minus on row 2, column 1 is the right column of
    // CD_NMINUS1, and both zeros are drawn, the tens in amber.
    DispNum(layer, -100);
    expected.clear();
    for (int r = 0; r < 5; ++r)
        expected.push_back((r == 2 ? "A" : ".") + Cells(CD_NMINUS1, 2, r, 'G').substr(1) + Cells(CD_0, 3, r, 'A')
                           + Cells(CD_0, 3, r, 'G'));
    EXPECT_EQ(Picture(layer, 0, 4), expected);
}

TEST(GlyphNumber, HundredsTensAndUnitsFollowTheirRules)
{
    disp_t layer[NUM_PADS];
    // 120: narrow 1 green, 2 amber, 0 green.
    DispNum(layer, 120);
    Rows expected;
    for (int r = 0; r < 5; ++r)
        expected.push_back(Cells(CD_N1, 2, r, 'G') + Cells(CD_2, 3, r, 'A') + Cells(CD_0, 3, r, 'G'));
    EXPECT_EQ(Picture(layer, 0, 4), expected);

    // 5: only the units; 105: the zero of the tens is drawn.
    DispNum(layer, 5);
    expected.clear();
    for (int r = 0; r < 5; ++r)
        expected.push_back("....." + Cells(CD_5, 3, r, 'G'));
    EXPECT_EQ(Picture(layer, 0, 4), expected);
    DispNum(layer, 105);
    expected.clear();
    for (int r = 0; r < 5; ++r)
        expected.push_back(Cells(CD_N1, 2, r, 'G') + Cells(CD_0, 3, r, 'A') + Cells(CD_5, 3, r, 'G'));
    EXPECT_EQ(Picture(layer, 0, 4), expected);

    // 0 and 40.
    DispNum(layer, 0);
    expected.clear();
    for (int r = 0; r < 5; ++r)
        expected.push_back("....." + Cells(CD_0, 3, r, 'G'));
    EXPECT_EQ(Picture(layer, 0, 4), expected);
    DispNum(layer, 40);
    expected.clear();
    for (int r = 0; r < 5; ++r)
        expected.push_back(".." + Cells(CD_4, 3, r, 'A') + Cells(CD_0, 3, r, 'G'));
    EXPECT_EQ(Picture(layer, 0, 4), expected);
}

TEST(GlyphNumber, OutOfRangeNumbersLeaveTheLayerAlone)
{
    disp_t layer[NUM_PADS];
    // Going by these bounds, the accepted range is -199 to 999. 1000 and -200, as well as the i16
    // extremes, leave every pad as it was; ASSERT stops at the first pad that changed.
    for (i16 n : { (i16) 1000, (i16) -200, (i16) 32767, (i16) -32768 })
    {
        FillLayer(layer, D_AMBER);
        DispNum(layer, n);
        for (int p = 0; p < NUM_PADS; ++p)
            ASSERT_EQ(layer[p], D_AMBER) << n;
    }
    FillLayer(layer, D_RED);
    DispNum(layer, 999);
    // Pad 0 is row 0, column 0 (hundreds 9 in green), and pad 16 is row 2, column 0, the amber
    // minus of -199. The call with a null layer must return without writing.
    EXPECT_EQ(layer[0], D_GREEN);
    DispNum(layer, -199);
    EXPECT_EQ(layer[16], D_AMBER);
    DispNum(nullptr, 5);  // no layer: nothing
}

// ---------------------------------------------------------------------------
// DispChara
// ---------------------------------------------------------------------------

TEST(GlyphChara, PlaceOneDrawsInTheTopRows)
{
    disp_t layer[NUM_PADS];
    FillLayer(layer, D_RED);
    // Place 1 draws the two 3x5 glyphs in rows 0 to 4, at columns 0-2 and 4-6; columns 3 and 7 go
    // dark and rows 5 to 7 keep their fill.
    DispChara(layer, CD_C, CD_P, D_GREEN, 1);
    EXPECT_EQ(Picture(layer, 0, 4), R(".GG.GG.. G...G.G. G...GG.. G...G... .GG.G..."));
    EXPECT_EQ(Picture(layer, 5, 7), R("RRRRRRRR RRRRRRRR RRRRRRRR"));
}

TEST(GlyphChara, LowerPlaceKeepsTheMenuColumn)
{
    disp_t layer[NUM_PADS];
    FillLayer(layer, D_RED);
    // Place 0 draws the same pair in rows 3 to 7 but leaves column 7 (pads 31 to 63) and rows 0 to
    // 2 as they were.
    DispChara(layer, CD_X, CD_1, D_AMBER, 0);
    EXPECT_EQ(Picture(layer, 0, 2), R("RRRRRRRR RRRRRRRR RRRRRRRR"));
    EXPECT_EQ(Picture(layer, 3, 7), R("A.A...AR A.A...AR .A....AR A.A...AR A.A...AR"));
    for (int p : { 31, 39, 47, 55, 63 })
        EXPECT_EQ(layer[p], D_RED) << p;
    // Place 2 covers the same area as place 0, and a null second glyph is drawn dark, so this call
    // clears columns 0 to 6 of rows 3 to 7.
    DispChara(layer, CD_OFF, nullptr, D_GREEN, 2);
    EXPECT_EQ(Picture(layer, 3, 7), R(".......R .......R .......R .......R .......R"));
}

// ---------------------------------------------------------------------------
// DispNumShort
// ---------------------------------------------------------------------------

TEST(GlyphShort, HundredFifteenInPropertyMode)
{
    FillLayer(dispBufPre[VM_PROPERTY], D_RED);
    // Layout 0 writes only to dispBufPre[VM_PROPERTY], rows 4 to 7, and leaves columns 0 and 7
    // alone. For 115, column 1 is lit green and column 3 amber in every row, and columns 4 to 6
    // carry CDF_5.
    DispNumShort(115, 0);
    EXPECT_EQ(Picture(dispBufPre[VM_PROPERTY], 4, 7), R("RG.AGGGR RG.AGG.R RG.A..GR RG.AGG.R"));
    EXPECT_EQ(Picture(dispBufPre[VM_PROPERTY], 0, 3), R("RRRRRRRR RRRRRRRR RRRRRRRR RRRRRRRR"));
}

TEST(GlyphShort, AboveHundredTwentyNineTwoBars)
{
    // From 130 up, the number gives way to a green bar on row 7 across the six columns of the
    // layout: columns 1 to 6 for layout 0 and columns 0 to 5 for layout 2 in Main.
    for (int n : { 130, 200, 255 })
    {
        FillLayer(dispBufPre[VM_PROPERTY], D_RED);
        DispNumShort((u8) n, 0);
        EXPECT_EQ(Picture(dispBufPre[VM_PROPERTY], 4, 7), R("R......R R......R R......R RGGGGGGR")) << n;
    }
    FillLayer(dispBufPre[VM_MAIN], D_RED);
    DispNumShort(255, 2);
    EXPECT_EQ(Picture(dispBufPre[VM_MAIN], 4, 7), R("......RR ......RR ......RR GGGGGGRR"));
}

TEST(GlyphShort, TwoDigitNumbersAreAmberAndGreen)
{
    FillLayer(dispBufPre[VM_PROPERTY], D_RED);
    DispNumShort(45, 0);
    EXPECT_EQ(Picture(dispBufPre[VM_PROPERTY], 4, 7, 1, 6), R("A.AGGG A.AGG. AAA..G ..AGG."));
    DispNumShort(100, 0);
    Rows expected;
    for (int r = 0; r < 4; ++r)
        expected.push_back("GAA" + Cells(CDF_0, 3, r, 'G'));
    EXPECT_EQ(Picture(dispBufPre[VM_PROPERTY], 4, 7, 1, 6), expected);
}

TEST(GlyphShort, LayoutOneIsAllGreenAndHidesAUnitOne)
{
    FillLayer(dispBufPre[VM_MAIN], D_RED);
    FillLayer(dispBufPre[VM_PROPERTY], D_AMBER);
    // 121 shows the CDF_12 shape in columns 0 to 2 and leaves the units place dark. Column 3 keeps
    // the red fill, and so does column 7 for 35. The amber-filled Property layer must stay
    // untouched.
    DispNumShort(121, 1);
    EXPECT_EQ(Picture(dispBufPre[VM_MAIN], 4, 7), R("GGGR...R G.GR...R GG.R...R GGGR...R"));
    DispNumShort(35, 1);
    Rows expected;
    for (int r = 0; r < 4; ++r)
        expected.push_back(Cells(CDF_3, 3, r, 'G') + "R" + Cells(CDF_5, 3, r, 'G') + "R");
    EXPECT_EQ(Picture(dispBufPre[VM_MAIN], 4, 7), expected);
    for (int p = 0; p < NUM_PADS; ++p)
        ASSERT_EQ(dispBufPre[VM_PROPERTY][p], D_AMBER) << "layouts 1 and 2 draw into Main mode only";
}

TEST(GlyphShort, LayoutTwoSingleDigit)
{
    FillLayer(dispBufPre[VM_MAIN], D_RED);
    // With layout 2, the single digit 5 sits in columns 3 to 5 with columns 0 to 2 dark, and
    // columns 6 and 7 keep their fill.
    DispNumShort(5, 2);
    EXPECT_EQ(Picture(dispBufPre[VM_MAIN], 4, 7), R("...GGGRR ...GG.RR .....GRR ...GG.RR"));
    FillLayer(dispBufPre[VM_MAIN], D_RED);
    DispNumShort(5, 3);  // no such layout
    for (int p = 0; p < NUM_PADS; ++p)
        ASSERT_EQ(dispBufPre[VM_MAIN][p], D_RED);
}

// ---------------------------------------------------------------------------
// DispTpCC
// ---------------------------------------------------------------------------

TEST(GlyphCircle, ToneFourWithTheNearestDirection)
{
    // DispTpCC reads the globals viewMode and tpDir and draws into dispBufByOpe[viewMode], so
    // every test sets both first. The twelve ring cells are pads 1 to 5, 8, 14 and 17 to 21; the
    // chosen tone is red (tone 4 is pad 21). Rows 3 and 4 go dark in Main, and pads 40 and up keep
    // their colour.
    viewMode = VM_MAIN;
    tpDir = 1;
    FillLayer(dispBufByOpe[VM_MAIN], D_RED);
    DispTpCC(4);
    EXPECT_EQ(Picture(dispBufByOpe[VM_MAIN], 0, 4), R(".GG.AA.. G.....A. .GGAAR.. ........ ........"));
    for (int p = 40; p < NUM_PADS; ++p)
        ASSERT_EQ(dispBufByOpe[VM_MAIN][p], D_RED);
}

TEST(GlyphCircle, DirectionsColourTheRing)
{
    // Direction 0 paints the ring green and direction 2 paints it amber; direction 1 above mixes
    // the two. Tone 0 is pad 3 and tone 11 is pad 2.
    viewMode = VM_SCALE;
    tpDir = 0;
    DispTpCC(0);
    EXPECT_EQ(Picture(dispBufByOpe[VM_SCALE], 0, 2), R(".GGRGG.. G.....G. .GGGGG.."));
    tpDir = 2;
    DispTpCC(11);
    EXPECT_EQ(Picture(dispBufByOpe[VM_SCALE], 0, 2), R(".AR.AA.. A.....A. .AAAAA.."));
    viewMode = VM_MAIN;
}

TEST(GlyphCircle, InCommandModeTheBottomRowOfTheAreaIsRed)
{
    // In Command mode, row 4 of the area turns red instead of dark. Calling with 255 redraws the
    // ring without choosing a new tone, and row 4 stays red.
    viewMode = VM_COMMAND;
    tpDir = 1;
    FillLayer(dispBufByOpe[VM_COMMAND], D_GREEN);
    DispTpCC(0);
    EXPECT_EQ(Picture(dispBufByOpe[VM_COMMAND], 3, 4), R("........ RRRRRRRR"));
    EXPECT_EQ(dispBufByOpe[VM_COMMAND][3], D_RED);
    DispTpCC(255);
    EXPECT_EQ(Picture(dispBufByOpe[VM_COMMAND], 4, 4), R("RRRRRRRR"));
    viewMode = VM_MAIN;
}

TEST(GlyphCircle, ADirectionChangeIsMarkedAndTheSameChoiceTwiceGoesBack)
{
    viewMode = VM_MAIN;
    tpDir = 1;
    DispTpCC(4);
    disp_t* l = dispBufByOpe[VM_MAIN];

    // Pads 10, 11 and 12 stand for directions 0, 1 and 2. A direction other than the one drawn
    // last lights its pad, green for 0 and amber for 2, and keeps tone 4 red at pad 21. Choosing
    // the same direction again sets tpDir back to the direction drawn last and clears the mark.
    tpDir = 0;  // pad 10
    DispTpCC(255);
    EXPECT_EQ(l[21], D_RED);
    EXPECT_EQ(l[10], D_GREEN);
    EXPECT_EQ(l[11], D_OFF);
    EXPECT_EQ(l[12], D_OFF);
    EXPECT_EQ(tpDir, 0);

    tpDir = 0;  // pad 10 again
    DispTpCC(255);
    EXPECT_EQ(tpDir, 1) << "back to the direction drawn last";
    EXPECT_EQ(l[10], D_OFF);
    EXPECT_EQ(l[12], D_OFF);

    tpDir = 2;  // pad 12
    DispTpCC(255);
    EXPECT_EQ(l[10], D_OFF);
    EXPECT_EQ(l[12], D_AMBER);
    tpDir = 1;  // pad 11: the direction drawn last, nothing to mark
    DispTpCC(255);
    EXPECT_EQ(l[10], D_OFF);
    EXPECT_EQ(l[12], D_OFF);
    EXPECT_EQ(tpDir, 1);
}

TEST(GlyphCircle, ADirectionChangeBeforeAnyCircleIsSafe)
{
    viewMode = VM_MAIN;
    tpDir = 1;
    FillLayer(dispBufByOpe[VM_MAIN], D_OFF);
    // With no tone drawn yet, 255 draws tone 0 at pad 3. Repeated 255 calls and 200 must leave
    // tpDir within 0 to 2. An out-of-range tpDir of 7 still draws, with tone 3 red at pad 14.
    DispTpCC(255);
    EXPECT_EQ(dispBufByOpe[VM_MAIN][3], D_RED) << "the circle starts on tone 0";
    DispTpCC(255);
    DispTpCC(200);
    EXPECT_LE(tpDir, 2) << "the direction stays a direction";
    tpDir = 7;  // not a direction: drawn like the nearest one, and safe
    DispTpCC(3);
    EXPECT_EQ(dispBufByOpe[VM_MAIN][14], D_RED);
    tpDir = 1;
}

// ---------------------------------------------------------------------------
// format
// ---------------------------------------------------------------------------

TEST(GlyphFormat, FormatsOneInteger)
{
    // format fills a printf-style pattern that takes exactly one int. Flags, width, padding, hex
    // and %% behave as in printf.
    EXPECT_EQ(format("%03d", 7), "007");
    EXPECT_EQ(format("%d", -42), "-42");
    EXPECT_EQ(format("BPM %3d", 120), "BPM 120");
    EXPECT_EQ(format("%02X%%", 171), "AB%");
    EXPECT_EQ(format("%-4d|", 5), "5   |");
    EXPECT_EQ(format("no number", 5), "no number");
    EXPECT_EQ(format("", 5), "");
    EXPECT_EQ(format("%d", 1234567890), "1234567890");
}

TEST(GlyphFormat, PatternsThatDoNotTakeOneIntegerAreReturnedAsText)
{
    // A pattern with no conversion, two conversions, a length modifier, a * width or a lone %
    // comes back as the literal text, and a null pattern gives an empty string.
    EXPECT_EQ(format("%s", 5), "%s");
    EXPECT_EQ(format("%d %d", 5), "%d %d");
    EXPECT_EQ(format("%ld", 5), "%ld");
    EXPECT_EQ(format("%*d", 5), "%*d");
    EXPECT_EQ(format("%", 5), "%");
    EXPECT_EQ(format(nullptr, 5), "");
}
