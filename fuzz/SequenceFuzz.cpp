// The sequence image through the loader, playback with pad events, and the
// exit write: random and mutated 7244-byte images. Every loaded field must be
// in range, the image written back must load to itself, and every byte sent
// to a port must be a whole MIDI message.
//
// The pads are played in every view mode (Main, Command, Scale, Property with
// its menus and items, Snapshot), with other pads held meanwhile, function
// pads carrying random functions (changed now and then while held, as the
// Preferences page does) and now and then a focus loss. After each input
// every pad is let go, the player goes back to Main and stops: no note may
// still sound then; the notes left sounding are counted and reported.
#include "FuzzSupport.h"
#include "app/MainComponent.h"
#include "logic/Seams.h"
#include "settings/SettingWindow.h"
#include <chrono>
#include <cstdio>
#include <cstring>

namespace
{
FuzzRig* theRig = nullptr;
bool tracing = false;   // print every event of the input named by --trace

void Trace(const char* what, int a = -1, int b = -1)
{
    if (!tracing)
        return;
    std::string held;
    for (int p = 0; p < NUM_PADS; ++p)
        if (isPadOn[p])
            held += " " + std::to_string(p);
    std::string keys;
    for (int k = 0; k < 29; ++k)
        if (noteByKeyboardPad[k] != 255)
            keys += " " + std::to_string(k) + ":" + std::to_string(noteByKeyboardPad[k]);
    std::printf("  %-8s %4d %4d  mode %d menu %d items %d %d %d  phase %d target %d hold %d alt %d sel %d-%d"
                " top page %d lock %d kept %d  keys:%s  held:%s  sounding: %s\n",
                what, a, b, (int) viewMode, (int) propMenu, (int) songProp, (int) trkProp, (int) stepProp,
                (int) stepPhase, (int) targetStep, (int) isStepHold, (int) altEditStepNo, (int) stepSelBegin,
                (int) stepSelEnd, (int) topPadPage, (int) isTPMLock, (int) isSuspendNEUT, keys.c_str(),
                held.c_str(), theRig->notes.describe().c_str());
}

void Pad(u8 pad, padstat_t stat)
{
    OpeRoot(pad, 255, stat);
    theRig->track();
    Trace("pad", pad, (int) stat);
}

void Tap(u8 pad)
{
    Pad(pad, PAD_ON);
    Pad(pad, PAD_OFF);
}

u8 SnapshotPad()
{
    return fpIdxSnapShot < 4 ? (u8) (PAD_F1 + fpIdxSnapShot) : NONE;
}

// Into a view mode the way a player gets there, with a menu or an item
// chosen in it now and then.
void EnterMode(FuzzRandom& rnd)
{
    switch (rnd.below(5))
    {
        case 1:     // Command: a step selected, then Mode; maybe a command
        {
            const u8 step = (u8) rnd.below(32);
            Pad(step, PAD_ON);
            Tap(PAD_MODE);
            Pad(step, PAD_OFF);
            static const u8 cmds[] = { 43, 44, 45, 46, 47, 51, 52, 54, 55, 60, 61, 62, 63 };
            if (rnd.chance(2))
                Tap(cmds[rnd.below(sizeof cmds)]);
            break;
        }
        case 2:     // Scale: pad 47 held, then Mode; maybe a menu
            Pad(47, PAD_ON);
            Tap(PAD_MODE);
            Pad(47, PAD_OFF);
            if (rnd.chance(2))
                Tap((u8) (7 + 8 * rnd.below(4)));
            break;
        case 3:     // Property: Mode, a menu, maybe an item of it
        {
            static const u8 items[3][6] = { { 42, 45, 46, 50, 54, 62 }, { 44, 45, 46, 53, 54, 61 },
                                            { 44, 45, 46, 53, 54, 60 } };
            Tap(PAD_MODE);
            const u32 menu = rnd.below(3);
            Tap((u8) (47 + 8 * menu));
            if (rnd.chance(2))
                Tap(items[menu][rnd.below(6)]);
            break;
        }
        case 4:     // Snapshot: the pad that carries it
            if (SnapshotPad() != NONE)
                Tap(SnapshotPad());
            break;
        default:    // Main
            break;
    }
}

// A pad for the next press: any pad now and then, mostly the pads that do
// something in most modes.
u8 SomePad(FuzzRandom& rnd)
{
    switch (rnd.below(4))
    {
        case 0: return (u8) rnd.below(NUM_PADS);
        case 1: return (u8) rnd.below(32);                  // steps
        case 2: return (u8) (32 + rnd.below(32));           // keyboard area
        default: return (u8) (64 + rnd.below(16));          // top, control, function
    }
}

// The Preferences page changes the function of a pad that may be held.
void ChangeFunction(PrefPageContents& page, FuzzRandom& rnd)
{
    const int i = (int) rnd.below(4);
    for (int k = 0; k < 4; ++k)
        page.funcPad[(size_t) k].setSelectedId(fpIdx[k] + 1, juce::dontSendNotification);
    const int f = (int) rnd.below(FP_COUNT);
    page.funcPad[(size_t) i].setSelectedId(f + 1, juce::sendNotificationSync);
    theRig->track();
    Trace("function", i, f);
}

// Let go of every pad, back to Main as the player goes there, end a step
// held by Shift, and stop.
void LetGoAndStop(FuzzRandom& rnd)
{
    for (int tries = 0; tries < 4; ++tries)
    {
        bool held = false;
        for (u8 p = 0; p < NUM_PADS; ++p)
            if (isPadOn[p])
            {
                held = true;
                if (rnd.chance(2))
                    Pad(p, PAD_OFF);
            }
        if (!held)
            break;
    }
    for (u8 p = 0; p < NUM_PADS; ++p)
        if (isPadOn[p])
            Pad(p, PAD_OFF);
    if (viewMode == VM_SNAPSHOT && SnapshotPad() != NONE)
        Tap(SnapshotPad());
    if (viewMode != VM_MAIN && viewMode != VM_SNAPSHOT)
        Tap(PAD_MODE);
    if (viewMode != VM_MAIN)
        ModeSwitch(VM_MAIN);
    if (isStepHold)
        Tap(PAD_SHIFT);
    if (isPlay)
        Tap(PAD_PLAY);
}
} // namespace

int main(int argc, char** argv)
{
    const FuzzArgs args = ParseFuzzArgs(argc, argv);
    long traceInput = -1;   // --trace N: print the events of input N
    for (int a = 1; a + 1 < argc; ++a)
        if (std::strcmp(argv[a], "--trace") == 0)
            traceInput = std::strtol(argv[a + 1], nullptr, 10);
    const juce::File home = UseTemporaryHome("SequenceFuzz");
    juce::ScopedJuceInitialiser_GUI juce;
    FuzzRandom rnd(args.seed);
    FuzzRig rig;
    theRig = &rig;
    // An export (F1 with pad 39) fails at once instead of writing files.
    midiFilePath = home.getChildFile("no such folder").getFullPathName();
    PrefPageContents prefPage;
    long notesLeft = 0, inputsWithNotesLeft = 0;

    ByteVec valid(SEQ_FILE_SIZE);
    {
        LOGIC_LOCK;
        MakeSeqImage(valid.data());
    }
    const juce::File folder = home.getChildFile("exit");
    folder.createDirectory();

    const auto t0 = std::chrono::steady_clock::now();
    long i = 0;
    for (; i < args.count; ++i)
    {
        FuzzInput(args.seed, i);
        tracing = i == traceInput;
        ByteVec image;
        if (rnd.chance(4))
        {
            image = rnd.bytes(SEQ_FILE_SIZE);
        }
        else
        {
            image = valid;
            rnd.mutate(image, 1 + (int) rnd.below(64));
            image.resize(SEQ_FILE_SIZE, rnd.byte());
        }
        if (i % 100 == 0)
        {
            // The whole way now and then: Zelto.dat on disk, read at a resume.
            juce::File dat = seams().settingsFolder().getChildFile(SEQ_FILE_NAME);
            dat.getParentDirectory().createDirectory();
            dat.replaceWithData(image.data(), image.size());
            InitSequence(1);
        }
        else
        {
            LOGIC_LOCK;
            ApplySeqImage(image.data());
            for (u8 t = 0; t < NUM_TRACKS; ++t)
                SetPlayRange(t);
        }
        {
            LOGIC_LOCK;
            for (u8 t = 0; t < NUM_TRACKS; ++t)
                actvBlk[t] = 0;
        }
        CheckLogicInRange("load");

        ByteVec out(SEQ_FILE_SIZE), again(SEQ_FILE_SIZE);
        {
            LOGIC_LOCK;
            MakeSeqImage(out.data());
            ApplySeqImage(out.data());
            for (u8 t = 0; t < NUM_TRACKS; ++t)
                SetPlayRange(t);
            MakeSeqImage(again.data());
        }
        if (out != again)
            FuzzFail("write", "the written image does not load to itself");

        // Play a while in some view mode, with pads pressed, held and let
        // go, function pads carrying random functions; then let go of
        // everything, back to Main, and stop.
        {
            LOGIC_LOCK;
            for (auto& f : fpIdx)
                f = rnd.chance(3) ? (u8) FP_NONE : (u8) rnd.below(FP_COUNT);
            InitFuncPad();
            for (auto& r : routingType)
                r = rnd.chance(4) ? 1 : 2;
            if (tracing)
                std::printf("  functions %d %d %d %d, routing %d %d %d %d\n", fpIdx[0], fpIdx[1], fpIdx[2],
                            fpIdx[3], routingType[0], routingType[1], routingType[2], routingType[3]);
        }
        rig.track();
        rig.notes.clear();
        if (rnd.chance(2))
            Tap(PAD_PLAY);
        EnterMode(rnd);
        const int ticks = 8 + (int) rnd.below(120);
        for (int k = 0; k < ticks; ++k)
        {
            TickProc();
            rig.track();
            Trace("tick", k);
            if (rnd.chance(3))
            {
                const u8 pad = SomePad(rnd);
                const padstat_t stat = !isPadOn[pad] ? PAD_ON : rnd.chance(8) ? PAD_LONG : PAD_OFF;
                Pad(pad, stat);
            }
            if (rnd.chance(40))
                EnterMode(rnd);
            if (rnd.chance(150))
            {
                ChangeFunction(prefPage, rnd);
                rig.track();
            }
            if (rnd.chance(300))
            {
                RouteFocusLoss(nullptr);
                rig.track();
                Trace("focus");
            }
        }
        Trace("let go");
        LetGoAndStop(rnd);
        TickProc();
        rig.track();
        Trace("stopped");
        if (rig.notes.sounding() != 0)
        {
            notesLeft += rig.notes.sounding();
            if (++inputsWithNotesLeft <= 10)
                std::printf("input %ld: %d notes left sounding: %s\n", i, rig.notes.sounding(),
                            rig.notes.describe().c_str());
            rig.notes.clear();
        }
        CheckLogicInRange("playback");
        rig.checkPorts("playback");

        if (i % 1000 == 0)
        {
            LOGIC_LOCK;
            if (!WriteSequenceFile(folder))
                FuzzFail("exit write", "Zelto.dat not written");
        }
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    home.deleteRecursively();
    std::printf("SequenceFuzz: %ld notes played, %ld left sounding after a stop with nothing held, in %ld of %ld"
                " inputs\n", rig.notes.started(), notesLeft, inputsWithNotesLeft, i);
    if (notesLeft != 0)
    {
        std::printf("SequenceFuzz: seed %llu, %ld inputs, %.1f s, FAIL: notes left sounding\n",
                    (unsigned long long) args.seed, i, s);
        return 1;
    }
    FuzzReport("SequenceFuzz", args, i, s);
    return 0;
}
