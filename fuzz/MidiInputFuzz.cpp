// MIDI input bytes for every controller type and the external keyboard,
// through the input dispatch into the logic: messages of random lengths made
// mostly of status and data bytes, on both input ports. The logic must stay
// in range and every byte sent to a port must be a whole MIDI message.
#include "FuzzSupport.h"
#include "logic/Seams.h"
#include <chrono>

namespace
{
juce::MidiMessage RandomMessage(FuzzRandom& rnd)
{
    const int n = 1 + (int) rnd.below(rnd.chance(8) ? 16 : 4);
    ByteVec b((size_t) n);
    for (int k = 0; k < n; ++k)
    {
        switch (rnd.below(4))
        {
            case 0: b[(size_t) k] = (uint8_t) (0x80 | rnd.byte()); break;     // a status byte
            case 1: b[(size_t) k] = rnd.byte(); break;
            default: b[(size_t) k] = (uint8_t) (rnd.byte() & 0x7F); break;   // a data byte
        }
    }
    if (rnd.chance(3))
        b[0] = (uint8_t) (0x80 | rnd.byte());
    return juce::MidiMessage(b.data(), (int) b.size());
}
} // namespace

int main(int argc, char** argv)
{
    const FuzzArgs args = ParseFuzzArgs(argc, argv);
    const juce::File home = UseTemporaryHome("MidiInputFuzz");
    KeepOffSharedDisplay();
    juce::ScopedJuceInitialiser_GUI juce;
    FuzzRandom rnd(args.seed);
    FuzzRig rig;

    const auto t0 = std::chrono::steady_clock::now();
    long i = 0;
    for (; i < args.count; ++i)
    {
        FuzzInput(args.seed, i);
        if (i % 64 == 0)
        {
            // Another controller type, routes and script diversion now and then.
            LOGIC_LOCK;
            midiCtrlType = rnd.below(6);
            MakeTable();
            SetDispVal();
            for (auto& r : routingType)
                r = (int) rnd.below(7);
            regEvents = E_STARTUP | (rnd.chance(8) ? (u32) E_MIDIIN_EXT : 0u);
        }
        const int messages = 1 + (int) rnd.below(12);
        for (int k = 0; k < messages; ++k)
            rig.midi->inject(rnd.chance(3) ? "Kb In" : "Ctrl In", RandomMessage(rnd));
        rig.dev->handleAsyncUpdate();
        if (rnd.chance(4))
            TickProc();
        CheckLogicInRange("input");
        rig.checkPorts("input");
        if (rnd.chance(64))
        {
            // Let go of everything and start the next inputs from Main mode.
            for (u8 p = 0; p < NUM_PADS; ++p)
                if (isPadOn[p])
                    OpeRoot(p, 255, PAD_OFF);
            ModeSwitch(VM_MAIN);
            rig.checkPorts("release");
        }
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    home.deleteRecursively();
    FuzzReport("MidiInputFuzz", args, i, s);
    return 0;
}
