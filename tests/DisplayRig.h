// Helpers of the display, dispatcher and glyph tests: a rig with the logic
// accepting pads and a controller type chosen, the documented note number of
// each pad, and pictures of display layers as text.
#pragma once

#include "TestSupport.h"
#include <string>
#include <vector>

// The note (or control) number the controller uses for a pad, by the
// documented numbering of each controller type; 255 where the type has none.
inline u8 DocumentedNumber(u32 type, int pad)
{
    const int r = pad / 8, c = pad % 8;
    switch (type)
    {
        case 0:
            if (pad < 64) return (u8) (16 * r + c);
            if (pad >= 72) return (u8) (16 * (pad - 72) + 8);
            return 255;
        case 1:
        case 2:
            if (pad < 64) return (u8) (10 * (8 - r) + 1 + c);
            if (pad >= 72) return (u8) (10 * (8 - (pad - 72)) + 9);
            return type == 2 ? (u8) (91 + pad - 64) : 255;
        case 3:
            if (pad < 64) return (u8) (8 * (7 - r) + c);
            if (pad < 72) return (u8) pad;
            return (u8) (82 + pad - 72);
        case 4:
            return (u8) pad;
        default:
            return 0;
    }
}

// Select a controller type with its row of PAD2CONTROLLER filled as the pad
// maps fill it (pads without a number keep the row's earlier value).
inline void UseController(u32 type)
{
    midiCtrlType = type;
    MakeTable();
    for (int p = 0; p < NUM_PADS; ++p)
        if (DocumentedNumber(type, p) != 255 && type < 5)
            PAD2CONTROLLER[type][p] = DocumentedNumber(type, p);
}

// A rig whose logic accepts pads, with the given controller, the Main mode's
// picture composed and sent once, and the ports cleared.
struct DisplayRig : LogicRig
{
    explicit DisplayRig(u32 type = 0, bool settle = true)
    {
        isTimerStart = true;
        UseController(type);
        for (auto& t : dispTopmost)
            t = D_TRANS;
        SetDispVal();
        if (settle)
            DispByOpe();
        clearPorts();
        repaints = 0;
        clearPauses();
    }
    ~DisplayRig() { isTimerStart = false; }
};

// Repaint requests an event should give: one for a press or release, one
// more when its merge changed what the controller shows (seen on the port).
inline int ExpectedRepaints(const LogicRig& rig, int before, bool pressOrRelease)
{
    return before + (pressOrRelease ? 1 : 0) + (rig.ctrl().empty() ? 0 : 1);
}

inline char ColourChar(disp_t c)
{
    switch (c)
    {
        case D_OFF: return '.';
        case D_RED: return 'R';
        case D_GREEN: return 'G';
        case D_AMBER: return 'A';
        case D_TRANS: return 'T';
        default: return '?';
    }
}

// Rows of a layer as text ('.', 'R', 'G', 'A', 'T'), columns firstCol..lastCol
// of grid rows firstRow..lastRow.
inline std::vector<std::string> Picture(const disp_t* layer, int firstRow, int lastRow, int firstCol = 0, int lastCol = 7)
{
    std::vector<std::string> rows;
    for (int r = firstRow; r <= lastRow; ++r)
    {
        std::string s;
        for (int c = firstCol; c <= lastCol; ++c)
            s += ColourChar(layer[r * 8 + c]);
        rows.push_back(s);
    }
    return rows;
}

// Cells of a glyph as rows of '#' and '.'.
inline std::vector<std::string> GlyphRows(const u32* glyph, int cols, int rows)
{
    std::vector<std::string> out;
    for (int r = 0; r < rows; ++r)
    {
        std::string s;
        for (int c = 0; c < cols; ++c)
            s += glyph[r * cols + c] ? '#' : '.';
        out.push_back(s);
    }
    return out;
}

inline void FillLayer(disp_t* layer, disp_t colour)
{
    for (int p = 0; p < NUM_PADS; ++p)
        layer[p] = colour;
}
