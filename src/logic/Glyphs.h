// Glyph tables and pad layouts of the grid's dot-matrix display.
//
// Full glyphs CD_ are 3 columns x 5 rows (cells 0..14, row-major, cell 15 is
// always 0). The narrow glyphs CD_N1..CD_N9, CD_NMINUS and CD_NMINUS1 are
// 2 columns x 5 rows (cells 0..9) for the hundreds place. Short glyphs CDF_
// are 3 columns x 4 rows (cells 0..11). A non-zero cell is lit.
#pragma once

#include "logic/LogicTypes.h"

extern const u32 CD_0[16];
extern const u32 CD_1[16];
extern const u32 CD_2[16];
extern const u32 CD_3[16];
extern const u32 CD_4[16];
extern const u32 CD_5[16];
extern const u32 CD_6[16];
extern const u32 CD_7[16];
extern const u32 CD_8[16];
extern const u32 CD_9[16];
extern const u32 CD_OFF[16];
extern const u32 CD_A[16];
extern const u32 CD_B[16];
extern const u32 CD_C[16];
extern const u32 CD_D[16];
extern const u32 CD_E[16];
extern const u32 CD_F[16];
extern const u32 CD_G[16];
extern const u32 CD_H[16];
extern const u32 CD_I[16];
extern const u32 CD_J[16];
extern const u32 CD_K[16];
extern const u32 CD_L[16];
extern const u32 CD_M[16];
extern const u32 CD_N[16];
extern const u32 CD_O[16];
extern const u32 CD_P[16];
extern const u32 CD_R[16];
extern const u32 CD_S[16];
extern const u32 CD_T[16];
extern const u32 CD_U[16];
extern const u32 CD_V[16];
extern const u32 CD_W[16];
extern const u32 CD_X[16];
extern const u32 CD_Y[16];
extern const u32 CD_MINUS[16];
extern const u32 CD_PLUS[16];
extern const u32 CD_LESS[16];
extern const u32 CD_GREAT[16];
extern const u32 CD_N1[16];
extern const u32 CD_N2[16];
extern const u32 CD_N3[16];
extern const u32 CD_N4[16];
extern const u32 CD_N5[16];
extern const u32 CD_N6[16];
extern const u32 CD_N7[16];
extern const u32 CD_N8[16];
extern const u32 CD_N9[16];
extern const u32 CD_NMINUS[16];
extern const u32 CD_NMINUS1[16];
extern const u32 CDF_0[12];
extern const u32 CDF_1[12];
extern const u32 CDF_2[12];
extern const u32 CDF_3[12];
extern const u32 CDF_4[12];
extern const u32 CDF_5[12];
extern const u32 CDF_6[12];
extern const u32 CDF_7[12];
extern const u32 CDF_8[12];
extern const u32 CDF_9[12];
extern const u32 CDF_10[12];
extern const u32 CDF_11[12];
extern const u32 CDF_12[12];
extern const u32 CDF_OFF[12];
extern const u32 CDF_UBAR[12];

// The pad of each cell of the 8 x 5 number area (rows 0..4 of the grid).
extern const u8 MON2PAD[40];
// Three layouts of a two-glyph short number in the bottom four rows, 24 pads
// each in row-major cell order (three cells of the first glyph, then three of
// the second, per row): 0 columns 1..6; 1 columns 0..2 and 4..6; 2 columns 0..5.
extern const u8 MONNUMS2PAD[3][24];

// The full digit glyphs by value, the narrow hundreds digits (index 1..9, 0 is
// null) and the short digits 0..12.
extern const u32* const CD_DIGIT[10];
extern const u32* const CD_NDIGIT[10];
extern const u32* const CDF_DIGIT[13];
