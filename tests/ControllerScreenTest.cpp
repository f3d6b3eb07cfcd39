// The controller screen on its own (no window): the grid layout, the hit
// test, mouse, touch and modifier-key presses, focus loss, closing with pads
// held, the captions of every view mode, and the colours it draws.
#include "PadRig.h"
#include "app/ControllerScreen.h"

// Inside the rig's namespace: its helpers are found first here and stay
// out of the files compiled after this one.
namespace padrig
{

namespace
{
class ScreenTest : public PadTest
{
protected:
    std::unique_ptr<ControllerScreen> screen = std::make_unique<ControllerScreen>();

    void TearDown() override
    {
        screen.reset();
        PadTest::TearDown();
    }

    juce::Point<int> centre(int pad) const { return screen->pads[pad]->getBounds().getCentre(); }

    juce::MouseEvent mouse(juce::Point<int> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, screen.get(),
                                screen.get(), now, p.toFloat(), now, 1, false);
    }

    // The note a keyboard pad plays on the active track.
    static int noteOf(int pad) { return key2note[actvTrk][PAD2KEY[pad]]; }
    // Note-ons and note-offs on the instrument port, as +note / -note.
    std::vector<int> notes() const
    {
        std::vector<int> out;
        for (auto& m : rig.inst())
            if (m.size() == 3 && (m[0] & 0xF0) == 0x90)
                out.push_back(m[2] > 0 ? m[1] : -m[1]);
        return out;
    }
    // Pad events that reached the dispatcher: each press and release asks for
    // one repaint, and a release that changes nothing asks for nothing else.
    int events() const { return rig.repaints; }
};

std::vector<int> V(std::initializer_list<int> v) { return v; }
} // namespace

// ---------------------------------------------------------------------------
// Layout and hit test

TEST_F(ScreenTest, GridLayoutAtThreeSizes)
{
    struct Case { int w, h, pad, x, y, right, bottom; };
    // 400 x 400: gap 6, the grid fills (12, 12, 376, 376) with cells of 36.4
    // pixels, each edge at its nearest pixel, so every gap stays 6 wide.
    // 600 x 400: the same square moved to offX 100; 400 x 600: to offY 100.
    // 59 x 59: gap 0, cells of 6.6 pixels that touch without overlapping.
    // 45 x 45: gap 0, cells of exactly 5 pixels that touch.
    const Case cases[] = {
        { 400, 400, 64, 12, 12, 48, 48 },     { 400, 400, 65, 54, 12, 91, 48 },
        { 400, 400, 66, 97, 12, 133, 48 },    { 400, 400, 71, 309, 12, 346, 48 },
        { 400, 400, 80, 352, 12, 388, 48 },   { 400, 400, 0, 12, 54, 48, 91 },
        { 400, 400, 63, 309, 352, 346, 388 }, { 400, 400, 72, 352, 54, 388, 91 },
        { 400, 400, 79, 352, 352, 388, 388 },
        { 600, 400, 64, 112, 12, 148, 48 },   { 600, 400, 79, 452, 352, 488, 388 },
        { 400, 600, 0, 12, 154, 48, 191 },
        { 59, 59, 64, 0, 0, 7, 7 },           { 59, 59, 65, 7, 0, 13, 7 },
        { 59, 59, 66, 13, 0, 20, 7 },         { 59, 59, 80, 52, 0, 59, 7 },
        { 59, 59, 79, 52, 52, 59, 59 },
        { 45, 45, 64, 0, 0, 5, 5 },           { 45, 45, 0, 0, 5, 5, 10 },
        { 45, 45, 1, 5, 5, 10, 10 },          { 45, 45, 79, 40, 40, 45, 45 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " pad " << c.pad);
        screen->setSize(c.w, c.h);
        const auto r = screen->pads[c.pad]->getBounds();
        EXPECT_EQ(r.getX(), c.x);
        EXPECT_EQ(r.getY(), c.y);
        EXPECT_EQ(r.getRight(), c.right);
        EXPECT_EQ(r.getBottom(), c.bottom);
    }

    // Rows and columns as on the hardware.
    screen->setSize(400, 400);
    auto cell = [&](int p) { return screen->pads[p]->getBounds(); };
    for (int p = 0; p < 64; ++p)
    {
        EXPECT_EQ(cell(p).getX(), cell(64 + p % 8).getX()) << p;
        EXPECT_EQ(cell(p).getY(), cell(72 + p / 8).getY()) << p;
    }
    for (int p = 72; p < 80; ++p)
        EXPECT_EQ(cell(p).getX(), cell(80).getX()) << p;
}

// At every size each of the nine columns and rows lies at its exact place
// rounded to the nearest pixel: neighbours are exactly one gap apart (or share
// their border when the gap is 0), and the grid ends where its square ends.
TEST_F(ScreenTest, CellEdgesAtTheirNearestPixelAtEverySize)
{
    // Column (or row) k of the square at offset off: its exact left edge is
    // off + 2 gap + k (cell + gap), with cell = (side - 12 gap) / 9; ninths
    // never fall on a half, so the nearest pixel is unambiguous.
    auto edge = [](int off, int side, int k, bool isFar) {
        const int gap = side / 60;
        const int ninths = 9 * (off + 2 * gap) + k * (side - 12 * gap + 9 * gap) + (isFar ? side - 12 * gap : 0);
        return (2 * ninths + 9) / 18;
    };
    // The cell in column col (0..8) and row row (0..8) of the grid.
    auto padAt = [](int col, int row) {
        if (row == 0)
            return col < 8 ? 64 + col : 80;
        return col < 8 ? (row - 1) * 8 + col : 71 + row;
    };
    const std::pair<int, int> sizes[] = { { 400, 400 }, { 600, 400 }, { 400, 600 }, { 59, 59 },
                                          { 59, 80 }, { 37, 37 }, { 61, 61 }, { 517, 389 } };
    for (const auto& [w, h] : sizes)
    {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        screen->setSize(w, h);
        const int side = std::min(w, h), offX = (w - side) / 2, offY = (h - side) / 2, gap = side / 60;
        for (int row = 0; row < 9; ++row)
            for (int col = 0; col < 9; ++col)
            {
                const auto r = screen->pads[padAt(col, row)]->getBounds();
                ASSERT_EQ(r.getX(), edge(offX, side, col, false)) << col << "," << row;
                ASSERT_EQ(r.getRight(), edge(offX, side, col, true)) << col << "," << row;
                ASSERT_EQ(r.getY(), edge(offY, side, row, false)) << col << "," << row;
                ASSERT_EQ(r.getBottom(), edge(offY, side, row, true)) << col << "," << row;
                if (col > 0)
                {
                    EXPECT_EQ(r.getX() - screen->pads[padAt(col - 1, row)]->getRight(), gap);
                }
                if (row > 0)
                {
                    EXPECT_EQ(r.getY() - screen->pads[padAt(col, row - 1)]->getBottom(), gap);
                }
            }
        EXPECT_EQ(screen->pads[80]->getRight(), offX + side - 2 * gap);
        EXPECT_EQ(screen->pads[79]->getBottom(), offY + side - 2 * gap);
    }
}

// Every point along a line through a row and a column: a cell is hit only
// strictly inside it; its border lines, the gaps and the corner cell hit
// nothing, at the first size, off-centre and below a side of 60.
TEST_F(ScreenTest, HitTestAlongARowAndAColumnAtEverySize)
{
    const std::pair<int, int> sizes[] = { { 400, 400 }, { 600, 400 }, { 59, 59 }, { 45, 45 } };
    for (const auto& [w, h] : sizes)
    {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        screen->setSize(w, h);
        auto expectAlong = [&](std::initializer_list<int> line, bool isRow, int across) {
            for (int v = -2; v < (isRow ? w : h) + 2; ++v)
            {
                int want = 255;
                for (int p : line)
                {
                    const auto r = screen->pads[p]->getBounds();
                    const int lo = isRow ? r.getX() : r.getY(), hi = isRow ? r.getRight() : r.getBottom();
                    if (lo < v && v < hi && p != 80)
                        want = p;
                }
                const juce::Point<int> pt = isRow ? juce::Point<int>(v, across) : juce::Point<int>(across, v);
                ASSERT_EQ(screen->HitTest(pt), want) << pt.toString();
            }
        };
        // Through pads 8..15 and 73, and down through pads 66, 2, 10 .. 58.
        expectAlong({ 8, 9, 10, 11, 12, 13, 14, 15, 73 }, true, screen->pads[8]->getBounds().getCentreY());
        expectAlong({ 66, 2, 10, 18, 26, 34, 42, 50, 58 }, false, screen->pads[2]->getBounds().getCentreX());
        // Every border line of the row, as a point, hits nothing.
        const int y = screen->pads[8]->getBounds().getCentreY();
        for (int p : { 8, 9, 10, 11, 12, 13, 14, 15, 73 })
        {
            EXPECT_EQ(screen->HitTest({ screen->pads[p]->getX(), y }), 255) << p;
            EXPECT_EQ(screen->HitTest({ screen->pads[p]->getRight(), y }), 255) << p;
        }
    }
}

TEST_F(ScreenTest, HitTestTable)
{
    struct Case { int w; juce::Point<int> p; int pad; };
    screen->setSize(400, 400);
    const auto c0 = screen->pads[0]->getBounds();
    const auto c9 = screen->pads[9]->getBounds();
    std::vector<Case> cases = {
        { 400, centre(0), 0 },     { 400, centre(63), 63 },   { 400, centre(64), 64 },
        { 400, centre(72), 72 },   { 400, centre(79), 79 },   { 400, centre(80), 255 },
        { 400, { c0.getX(), c0.getCentreY() }, 255 },          // left border line
        { 400, { c0.getX() + 1, c0.getCentreY() }, 0 },
        { 400, { c0.getCentreX(), c0.getY() }, 255 },          // top border line
        { 400, { c0.getRight(), c0.getCentreY() }, 255 },      // just outside: the gap
        { 400, { c0.getRight() - 1, c0.getCentreY() }, 0 },
        { 400, { c0.getRight() + 2, c0.getCentreY() }, 255 },  // inside the gap
        { 400, { c9.getX() + 1, c9.getY() + 1 }, 9 },
        { 400, { 5, 5 }, 255 },                                 // outer margin
        { 400, { -10, 200 }, 255 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(screen->HitTest(c.p), c.pad) << c.p.toString();

    // Below a side of 60 the cells touch; their shared border hits neither.
    screen->setSize(45, 45);
    const auto shared = screen->pads[1]->getBounds().getX();
    ASSERT_EQ(screen->pads[0]->getBounds().getRight(), shared);
    const int y = screen->pads[0]->getBounds().getCentreY();
    EXPECT_EQ(screen->HitTest({ shared, y }), 255);
    EXPECT_EQ(screen->HitTest({ shared - 1, y }), 0);
    EXPECT_EQ(screen->HitTest({ shared + 1, y }), 1);
}

// ---------------------------------------------------------------------------
// Mouse, touch and the Option and Command keys

TEST_F(ScreenTest, PressDragOntoAnotherPadAndReleaseActsOnTheFirstPadOnly)
{
    const int n56 = noteOf(56);
    screen->mouseMove(mouse(centre(56), {}));
    screen->mouseDown(mouse(centre(56)));
    EXPECT_EQ(isPadOn[56], 1u);
    screen->mouseDrag(mouse(centre(57)));
    EXPECT_EQ(screen->mouseX, centre(57).x);
    EXPECT_EQ(isPadOn[57], 0u);
    screen->mouseUp(mouse(centre(57), {}));
    EXPECT_EQ(isPadOn[56], 0u);
    EXPECT_EQ(notes(), V({ n56, -n56 }));
    EXPECT_EQ(screen->sourcePad[0], 255);
}

TEST_F(ScreenTest, RightButtonGapsAndSourcesAboveNinePressNothing)
{
    const int before = events();
    // The right button alone: nothing pressed, and its release sends nothing.
    screen->mouseDown(mouse(centre(56), juce::ModifierKeys::rightButtonModifier));
    screen->mouseUp(mouse(centre(56), {}));
    // A click in a gap and in the corner cell.
    screen->mouseDown(mouse({ 8, 8 }));
    screen->mouseUp(mouse({ 8, 8 }, {}));
    screen->mouseDown(mouse(centre(80)));
    screen->mouseUp(mouse(centre(80), {}));
    // A source index above 9.
    screen->SourceDown(10, centre(56), true);
    screen->SourceUp(10);
    EXPECT_EQ(events(), before);
    EXPECT_TRUE(rig.inst().empty());
}

TEST_F(ScreenTest, TouchSourcesHoldOnePadEach)
{
    const int n56 = noteOf(56), n57 = noteOf(57);
    screen->SourceDown(0, centre(56), true);
    screen->SourceDown(3, centre(57), true);
    // A source that holds a pad presses nothing more.
    screen->SourceDown(3, centre(58), true);
    EXPECT_EQ(isPadOn[58], 0u);
    screen->SourceUp(3);
    screen->SourceUp(0);
    EXPECT_EQ(notes(), V({ n56, n57, -n57, -n56 }));
}

TEST_F(ScreenTest, OptionAndCommandPressThePadUnderThePointer)
{
    const int n56 = noteOf(56), n57 = noteOf(57);
    const auto none = juce::ModifierKeys();
    const auto alt = juce::ModifierKeys(juce::ModifierKeys::altModifier);
    const auto cmd = juce::ModifierKeys(juce::ModifierKeys::commandModifier);
    const auto both = juce::ModifierKeys(juce::ModifierKeys::altModifier | juce::ModifierKeys::commandModifier);

    // Option alone.
    screen->mouseMove(mouse(centre(56), none));
    screen->modifierKeysChanged(alt);
    screen->modifierKeysChanged(none);
    // Command alone, over another pad.
    screen->mouseMove(mouse(centre(57), none));
    screen->modifierKeysChanged(cmd);
    screen->modifierKeysChanged(none);
    EXPECT_EQ(notes(), V({ n56, -n56, n57, -n57 }));

    // Both: two fingers on one pad, held until the last lets go.
    rig.clearPorts();
    const int before = events();
    screen->modifierKeysChanged(alt);
    screen->modifierKeysChanged(both);
    EXPECT_EQ(screen->optionPad, 57);
    EXPECT_EQ(screen->commandPad, 57);
    screen->modifierKeysChanged(cmd);
    EXPECT_EQ(isPadOn[57], 1u);
    screen->modifierKeysChanged(none);
    EXPECT_EQ(isPadOn[57], 0u);
    EXPECT_EQ(screen->commandPad, 255);
    EXPECT_EQ(notes(), V({ n57, -n57 }));
    EXPECT_GE(events() - before, 2);

    // Over a gap or the corner cell: nothing, and the release sends nothing.
    rig.clearPorts();
    for (auto p : { juce::Point<int>(8, 8), centre(80) })
    {
        screen->mouseMove(mouse(p, none));
        const int quiet = events();
        screen->modifierKeysChanged(both);
        screen->modifierKeysChanged(none);
        EXPECT_EQ(events(), quiet);
    }
    EXPECT_TRUE(rig.inst().empty());
}

// Two fingers of the screen on one cell (the mouse, a touch, Option,
// Command): the pad is held until the last of them lets go.
enum class Finger { Mouse, Touch, Option, Command };

struct TwoFingers
{
    const char* name;
    Finger first, second;
};

class TwoFingersOnOneCell : public ScreenTest, public testing::WithParamInterface<TwoFingers>
{
protected:
    void finger(Finger f, int pad, bool down)
    {
        switch (f)
        {
            case Finger::Mouse:
                screen->mouseMove(mouse(centre(pad), {}));
                if (down)
                    screen->SourceDown(0, centre(pad), true);
                else
                    screen->SourceUp(0);
                break;
            case Finger::Touch:
                if (down)
                    screen->SourceDown(4, centre(pad), true);
                else
                    screen->SourceUp(4);
                break;
            case Finger::Option:
            case Finger::Command:
            {
                screen->mouseMove(mouse(centre(pad), {}));
                const int bit = f == Finger::Option ? juce::ModifierKeys::altModifier : juce::ModifierKeys::commandModifier;
                mods = down ? (mods | bit) : (mods & ~bit);
                screen->modifierKeysChanged(juce::ModifierKeys(mods));
                break;
            }
        }
    }
    int mods = 0;
};

// Shift held by two fingers, the first let go: a step tapped next moves the
// play position (Shift still held) and selects nothing.
TEST_P(TwoFingersOnOneCell, ShiftStaysHeldUntilTheLastLetsGo)
{
    const TwoFingers& c = GetParam();
    finger(c.first, PAD_SHIFT, true);
    finger(c.second, PAD_SHIFT, true);
    finger(c.first, PAD_SHIFT, false);
    EXPECT_EQ(isPadOn[PAD_SHIFT], 1u);
    rig.tap(9);
    EXPECT_EQ(nextStep[0], 9);
    EXPECT_EQ(stepSelBegin, NONE);
    finger(c.second, PAD_SHIFT, false);
    EXPECT_EQ(isPadOn[PAD_SHIFT], 0u);
    EXPECT_EQ(stepPhase, 0u);
    rig.tap(5);
    EXPECT_EQ(nextStep[0], 9);
}

// F1 carrying "Alt. Step Pad (Stay)" held by two fingers: the step's edit
// and its audition end with the last finger.
TEST_P(TwoFingersOnOneCell, AltStepPadEditEndsWithTheLastFinger)
{
    const TwoFingers& c = GetParam();
    fpIdx[0] = FP_STAY;
    InitFuncPad();
    SetNotes(0, targetStep, { 64 });
    finger(c.first, PAD_F1, true);
    finger(c.second, PAD_F1, true);
    finger(c.first, PAD_F1, false);
    EXPECT_EQ(stepPhase, 1u);
    finger(c.second, PAD_F1, false);
    EXPECT_EQ(stepPhase, 0u);
    EXPECT_EQ(notes(), V({ 64, -64 }));
}

INSTANTIATE_TEST_SUITE_P(ScreenTest, TwoFingersOnOneCell,
                         testing::Values(TwoFingers { "MouseThenOption", Finger::Mouse, Finger::Option },
                                         TwoFingers { "OptionThenMouse", Finger::Option, Finger::Mouse },
                                         TwoFingers { "MouseThenCommand", Finger::Mouse, Finger::Command },
                                         TwoFingers { "OptionThenCommand", Finger::Option, Finger::Command },
                                         TwoFingers { "MouseThenTouch", Finger::Mouse, Finger::Touch }),
                         [](const testing::TestParamInfo<TwoFingers>& i) { return std::string(i.param.name); });

// A finger on a cell whose other finger's press a cut ended: its press is a
// gesture of its own, and its release ends it.
TEST_F(ScreenTest, FingerAfterACutPressesAfresh)
{
    const int n56 = noteOf(56);
    screen->SourceDown(0, centre(56), true);
    screen->focusLost(juce::Component::focusChangedByMouseClick);
    screen->SourceDown(4, centre(56), true);
    EXPECT_EQ(isPadOn[56], 1u);
    screen->SourceUp(0);
    EXPECT_EQ(isPadOn[56], 1u);
    screen->SourceUp(4);
    EXPECT_EQ(isPadOn[56], 0u);
    EXPECT_EQ(notes(), V({ n56, -n56, n56, -n56 }));
}

TEST_F(ScreenTest, FocusLossReleasesEveryHeldPadAndTheLaterMouseUpDoesNothing)
{
    const int n56 = noteOf(56), n58 = noteOf(58);
    screen->mouseDown(mouse(centre(56)));
    rig.press(58);  // held on the controller
    screen->focusLost(juce::Component::focusChangedByMouseClick);
    EXPECT_EQ(isPadOn[56], 0u);
    EXPECT_EQ(isPadOn[58], 0u);
    EXPECT_EQ(notes(), V({ n56, n58, -n56, -n58 }));

    // The screen still counts pad 56 as its own: the mouse-up is the release
    // of a press the focus loss cut, and reaches nothing.
    EXPECT_EQ(screen->sourcePad[0], 56);
    const int before = events();
    screen->mouseUp(mouse(centre(56), {}));
    EXPECT_EQ(events() - before, 0);
    EXPECT_EQ(screen->sourcePad[0], 255);
    EXPECT_EQ(notes().size(), 4u);
}

TEST_F(ScreenTest, ClosingReleasesOptionThenCommandThenTheMouse)
{
    const int n56 = noteOf(56), n57 = noteOf(57), n58 = noteOf(58);
    screen->mouseMove(mouse(centre(56), {}));
    screen->mouseDown(mouse(centre(56)));
    screen->mouseMove(mouse(centre(57), {}));
    screen->modifierKeysChanged(juce::ModifierKeys(juce::ModifierKeys::altModifier));
    screen->mouseMove(mouse(centre(58), {}));
    screen->modifierKeysChanged(juce::ModifierKeys(juce::ModifierKeys::altModifier | juce::ModifierKeys::commandModifier));
    rig.clearPorts();

    screen.reset();
    EXPECT_EQ(notes(), V({ -n57, -n58, -n56 }));
    for (int p : { 56, 57, 58 })
        EXPECT_EQ(isPadOn[p], 0u) << p;
}

// ---------------------------------------------------------------------------
// Captions

TEST_F(ScreenTest, CaptionsByViewMode)
{
    struct Case { viewMode_t mode; u8 menu, song, trk, step; int pad; const char* text; };
    const u8 N = NONE;
    const Case cases[] = {
        // Main: step, note or modifier names, top and control pads.
        { VM_MAIN, 47, N, N, N, 0, "St1" },      { VM_MAIN, 47, N, N, N, 31, "St32" },
        { VM_MAIN, 47, N, N, N, 39, "[M1]" },    { VM_MAIN, 47, N, N, N, 47, "[M2]" },
        { VM_MAIN, 47, N, N, N, 55, "[M3]" },    { VM_MAIN, 47, N, N, N, 63, "[M4]" },
        { VM_MAIN, 47, N, N, N, 64, "Tr1" },     { VM_MAIN, 47, N, N, N, 72, "Play" },
        { VM_MAIN, 47, N, N, N, 75, "Mode" },    { VM_MAIN, 47, N, N, N, 76, "[F1]" },
        { VM_MAIN, 47, N, N, N, 79, "[F4]" },
        // Command: no keyboard-area captions.
        { VM_COMMAND, 47, N, N, N, 0, "St1" },   { VM_COMMAND, 47, N, N, N, 40, "" },
        { VM_COMMAND, 47, N, N, N, 39, "" },     { VM_COMMAND, 47, N, N, N, 64, "Tr1" },
        { VM_COMMAND, 47, N, N, N, 77, "[F2]" },
        // Scale: no first lines at all.
        { VM_SCALE, 47, N, N, N, 0, "" },        { VM_SCALE, 47, N, N, N, 56, "" },
        { VM_SCALE, 47, N, N, N, 64, "" },       { VM_SCALE, 47, N, N, N, 72, "" },
        { VM_SCALE, 47, N, N, N, 77, "" },
        // Property, General menu.
        { VM_PROPERTY, 47, N, N, N, 47, "General" }, { VM_PROPERTY, 47, N, N, N, 55, "Track" },
        { VM_PROPERTY, 47, N, N, N, 63, "Step" },    { VM_PROPERTY, 47, N, N, N, 42, "Clear" },
        { VM_PROPERTY, 47, N, N, N, 45, "Offset" },  { VM_PROPERTY, 47, N, N, N, 46, "BPM" },
        { VM_PROPERTY, 47, N, N, N, 50, "Resm" },    { VM_PROPERTY, 47, N, N, N, 54, "Scale" },
        { VM_PROPERTY, 47, N, N, N, 62, "Root" },    { VM_PROPERTY, 47, N, N, N, 40, "" },
        { VM_PROPERTY, 47, N, N, N, 0, "" },         { VM_PROPERTY, 47, N, N, N, 64, "Tr1" },
        { VM_PROPERTY, 47, N, N, N, 72, "Play" },    { VM_PROPERTY, 47, N, N, N, 78, "[F3]" },
        // "Clear" selected: OK on pad 56, no Up or Down.
        { VM_PROPERTY, 47, 42, N, N, 56, "OK" },     { VM_PROPERTY, 47, 42, N, N, 40, "" },
        { VM_PROPERTY, 47, 42, N, N, 48, "" },       { VM_PROPERTY, 47, 50, N, N, 56, "OK" },
        { VM_PROPERTY, 47, 46, N, N, 40, "Up" },     { VM_PROPERTY, 47, 46, N, N, 48, "Down" },
        { VM_PROPERTY, 47, 46, N, N, 56, "" },       { VM_PROPERTY, 47, 46, N, N, 46, "BPM" },
        // Track menu.
        { VM_PROPERTY, 55, N, N, N, 44, "Swing" },   { VM_PROPERTY, 55, N, N, N, 45, "Ch" },
        { VM_PROPERTY, 55, N, N, N, 46, "STime" },   { VM_PROPERTY, 55, N, N, N, 53, "Vol" },
        { VM_PROPERTY, 55, N, N, N, 54, "Blks" },    { VM_PROPERTY, 55, N, N, N, 61, "PChg" },
        { VM_PROPERTY, 55, N, N, N, 40, "" },        { VM_PROPERTY, 55, N, 44, N, 40, "Up" },
        { VM_PROPERTY, 55, N, 44, N, 48, "Down" },   { VM_PROPERTY, 55, N, N, N, 42, "" },
        // Step menu: the step pads show their names once a step item is chosen.
        { VM_PROPERTY, 63, N, N, N, 44, "Swing" },   { VM_PROPERTY, 63, N, N, N, 45, "Note#" },
        { VM_PROPERTY, 63, N, N, N, 46, "Skip" },    { VM_PROPERTY, 63, N, N, N, 53, "Velo" },
        { VM_PROPERTY, 63, N, N, N, 54, "Mute" },    { VM_PROPERTY, 63, N, N, N, 60, "GTime" },
        { VM_PROPERTY, 63, N, N, N, 0, "" },         { VM_PROPERTY, 63, N, N, 44, 0, "St1" },
        { VM_PROPERTY, 63, N, N, 44, 40, "" },
        // Snapshot.
        { VM_SNAPSHOT, 47, N, N, N, 40, "[R1]" },    { VM_SNAPSHOT, 47, N, N, N, 47, "[R8]" },
        { VM_SNAPSHOT, 47, N, N, N, 48, "[K1]" },    { VM_SNAPSHOT, 47, N, N, N, 55, "[K8]" },
        { VM_SNAPSHOT, 47, N, N, N, 32, "" },        { VM_SNAPSHOT, 47, N, N, N, 56, "" },
        { VM_SNAPSHOT, 47, N, N, N, 0, "St1" },      { VM_SNAPSHOT, 47, N, N, N, 64, "" },
        { VM_SNAPSHOT, 47, N, N, N, 73, "Shift" },   { VM_SNAPSHOT, 47, N, N, N, 79, "[F4]" },
    };
    for (const auto& c : cases)
    {
        viewMode = c.mode;
        propMenu = c.menu;
        songProp = c.song;
        trkProp = c.trk;
        stepProp = c.step;
        EXPECT_EQ(ScreenCaption((u8) c.pad), juce::String(c.text))
            << "mode " << c.mode << " menu " << (int) c.menu << " pad " << c.pad;
    }
}

TEST_F(ScreenTest, MainModeNoteNames)
{
    struct Case { int note; const char* text; };
    const Case cases[] = { { 255, "--" }, { 128, "--" }, { 61, "C#4" }, { 0, "C-1" }, { 60, "C4" }, { 127, "G9" } };
    viewMode = VM_MAIN;
    for (const auto& c : cases)
    {
        key2note[actvTrk][PAD2KEY[56]] = (u8) c.note;
        EXPECT_EQ(ScreenCaption(56), juce::String(c.text)) << c.note;
    }
    // The key of the pad, on the active track.
    key2note[2][PAD2KEY[33]] = 70;
    actvTrk = 2;
    EXPECT_EQ(ScreenCaption(33), "A#4");
}

TEST_F(ScreenTest, KeyNamesByViewModeAndKeyArea)
{
    // The default rows: "12345678", "QWERTYUI", "ASDFGHJK", "ZXCVBNM,"; the
    // function keys "9OL.".
    struct Case { viewMode_t mode; u8 keys32; int pad; const char* text; };
    const Case cases[] = {
        // Main, the 32 keys on the keyboard area.
        { VM_MAIN, 0, 0, "" },        { VM_MAIN, 0, 31, "" },      { VM_MAIN, 0, 32, "1" },
        { VM_MAIN, 0, 39, "8" },      { VM_MAIN, 0, 40, "Q" },     { VM_MAIN, 0, 56, "Z" },
        { VM_MAIN, 0, 63, "," },
        { VM_MAIN, 0, 64, "F1" },     { VM_MAIN, 0, 71, "F8" },    { VM_MAIN, 0, 72, "RET" },
        { VM_MAIN, 0, 73, "DEL" },    { VM_MAIN, 0, 74, "TAB" },   { VM_MAIN, 0, 75, "" },
        { VM_MAIN, 0, 76, "9" },      { VM_MAIN, 0, 77, "O" },     { VM_MAIN, 0, 79, "." },
        // Main, the 32 keys on the step pads.
        { VM_MAIN, 1, 0, "1" },       { VM_MAIN, 1, 8, "Q" },      { VM_MAIN, 1, 31, "," },
        { VM_MAIN, 1, 32, "" },       { VM_MAIN, 1, 63, "" },
        // Snapshot follows the same switch.
        { VM_SNAPSHOT, 0, 48, "A" },  { VM_SNAPSHOT, 0, 16, "" },  { VM_SNAPSHOT, 1, 16, "A" },
        { VM_SNAPSHOT, 1, 48, "" },   { VM_SNAPSHOT, 1, 78, "L" },
        // Property: always on the step pads.
        { VM_PROPERTY, 0, 0, "1" },   { VM_PROPERTY, 0, 40, "" },  { VM_PROPERTY, 1, 24, "Z" },
        { VM_PROPERTY, 1, 56, "" },   { VM_PROPERTY, 0, 72, "RET" },
        // Command and Scale: no names on the grid, the rest as everywhere.
        { VM_COMMAND, 0, 0, "" },     { VM_COMMAND, 1, 0, "" },    { VM_COMMAND, 0, 32, "" },
        { VM_COMMAND, 0, 64, "F1" },  { VM_COMMAND, 0, 76, "9" },
        { VM_SCALE, 0, 0, "" },       { VM_SCALE, 1, 0, "" },      { VM_SCALE, 0, 32, "" },
        { VM_SCALE, 0, 65, "F2" },    { VM_SCALE, 0, 74, "TAB" },  { VM_SCALE, 0, 79, "." },
    };
    for (const auto& c : cases)
    {
        viewMode = c.mode;
        pckey32mode = c.keys32;
        EXPECT_EQ(ScreenKeyName((u8) c.pad), juce::String(c.text))
            << "mode " << c.mode << " keys on steps " << (int) c.keys32 << " pad " << c.pad;
    }

    // A changed row shows at once.
    viewMode = VM_MAIN;
    pckey32mode = 0;
    pckeyRow2 = "[];/-+.,";
    InitPCKey();
    EXPECT_EQ(ScreenKeyName(40), "[");
    EXPECT_EQ(ScreenKeyName(47), ",");
}

TEST_F(ScreenTest, CellTextIsCaptionThenKeyName)
{
    isCSInfo = true;
    pckey32mode = 0;
    struct Case { viewMode_t mode; int pad; const char* text; };
    key2note[actvTrk][PAD2KEY[56]] = 61;
    const Case cases[] = {
        { VM_MAIN, 56, "C#4\nZ" },     { VM_MAIN, 72, "Play\nRET" },  { VM_MAIN, 0, "St1\n" },
        { VM_MAIN, 75, "Mode\n" },     { VM_MAIN, 76, "[F1]\n9" },    { VM_SCALE, 79, "\n." },
        { VM_SCALE, 56, "\n" },        { VM_SCALE, 64, "\nF1" },      { VM_SCALE, 72, "\nRET" },
        { VM_COMMAND, 0, "St1\n" },    { VM_COMMAND, 40, "\n" },
    };
    ScreenSnapshot snap;
    for (const auto& c : cases)
    {
        viewMode = c.mode;
        TakeScreenSnapshot(snap);
        EXPECT_EQ(snap.text[c.pad], juce::String(c.text)) << "mode " << c.mode << " pad " << c.pad;
    }
}

TEST_F(ScreenTest, SnapshotHoldsTextOnlyWithInformationOn)
{
    viewMode = VM_MAIN;
    isCSInfo = true;
    ScreenSnapshot snap;
    TakeScreenSnapshot(snap);
    EXPECT_TRUE(snap.isInfo);
    EXPECT_TRUE(snap.text[72].startsWith("Play\n"));
    isCSInfo = false;
    TakeScreenSnapshot(snap);
    EXPECT_FALSE(snap.isInfo);
    for (const auto& t : snap.text)
        EXPECT_TRUE(t.isEmpty());
}

// ---------------------------------------------------------------------------
// Colours

namespace
{
juce::Colour Px(const juce::Image& img, juce::Point<int> p) { return img.getPixelAt(p.x, p.y); }

// The brightest and darkest pixels of a cell (its inner part).
std::pair<int, int> Extremes(const juce::Image& img, juce::Rectangle<int> r)
{
    int hi = 0, lo = 255 * 3;
    for (int y = r.getY() + 2; y < r.getBottom() - 2; ++y)
        for (int x = r.getX() + 2; x < r.getRight() - 2; ++x)
        {
            auto c = img.getPixelAt(x, y);
            const int sum = c.getRed() + c.getGreen() + c.getBlue();
            hi = std::max(hi, sum);
            lo = std::min(lo, sum);
        }
    return { hi, lo };
}
} // namespace

TEST_F(ScreenTest, CellColoursShapesAndTextColours)
{
    screen->setSize(400, 400);
    screen->setVisible(true);
    const auto background = screen->getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    dispData[0] = D_OFF;
    dispData[1] = D_RED;
    dispData[2] = D_GREEN;
    dispData[3] = D_AMBER;
    dispData[4] = (disp_t) 7;
    dispData[64] = D_RED;
    dispData[72] = D_OFF;
    dispData[73] = D_RED;

    isCSInfo = false;
    auto img = screen->createComponentSnapshot(screen->getLocalBounds());
    EXPECT_EQ(Px(img, centre(0)), juce::Colour(128, 128, 128));
    EXPECT_EQ(Px(img, centre(1)), juce::Colour(255, 0, 0));
    EXPECT_EQ(Px(img, centre(2)), juce::Colour(0, 255, 0));
    EXPECT_EQ(Px(img, centre(3)), juce::Colour(255, 255, 0));
    EXPECT_EQ(Px(img, centre(4)), background);   // an unknown value draws nothing
    EXPECT_EQ(Px(img, centre(80)), background);  // the corner cell draws nothing
    EXPECT_EQ(Px(img, { 6, 6 }), background);    // margin

    // Grid pads are plain rectangles; top-row and right-column pads rounded.
    auto topLeft = [&](int p) { return screen->pads[p]->getBounds().getTopLeft(); };
    EXPECT_EQ(Px(img, topLeft(1)), juce::Colour(255, 0, 0));
    EXPECT_EQ(Px(img, topLeft(64)), background);
    EXPECT_EQ(Px(img, topLeft(73)), background);
    EXPECT_EQ(Px(img, topLeft(64) + juce::Point<int>(8, 0)), juce::Colour(255, 0, 0));
    // With the information off a cell is one colour.
    auto [hiOff, loOff] = Extremes(img, screen->pads[72]->getBounds());
    EXPECT_EQ(hiOff, loOff);

    // Information on: white text on grey, black text on red.
    isCSInfo = true;
    img = screen->createComponentSnapshot(screen->getLocalBounds());
    auto [hiGrey, loGrey] = Extremes(img, screen->pads[72]->getBounds());
    EXPECT_GT(hiGrey, 3 * 240);
    EXPECT_EQ(loGrey, 3 * 128);
    auto [hiRed, loRed] = Extremes(img, screen->pads[73]->getBounds());
    EXPECT_EQ(hiRed, 255);
    EXPECT_LT(loRed, 3 * 20);
}

// A repaint request on the message thread repaints once within about 1 ms,
// however many requests come before the timer fires.
TEST_F(ScreenTest, RequestsBeforeTheTimerFiresGiveOneRepaint)
{
    auto pumpUntil = [&](int count) {
        for (int waited = 0; waited < 3000 && screen->RepaintCount() < count; waited += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
    };
    for (int i = 0; i < 20; ++i)
        screen->RequestRepaint();
    pumpUntil(1);
    EXPECT_EQ(screen->RepaintCount(), 1);
    screen->RequestRepaint();
    pumpUntil(2);
    EXPECT_EQ(screen->RepaintCount(), 2);
}

}  // namespace padrig
