// The locks the realtime tick takes, found by watching the tick thread: every
// one of them inherits priority, so the tick never waits behind a slower
// thread that was preempted while it held one.
#include "LockWatch.h"
#include "PlaybackRig.h"
#include "StandInInstrument.h"
#include "TestProcesses.h"
#include "app/MainComponent.h"
#include "platform/AudioOut.h"
#include "script/JavaScript.h"
#include "settings/SettingWindow.h"

// The main component's tick clock plays four tracks (two to the instrument
// port, one to the test synthesiser, one to a plug-in slot without a
// plug-in) with sync on, while the instrument, controller and sync ports
// change, the controller type changes and a script takes every play
// position. The tick thread is watched from its first tick to its last.
TEST(TickLocksThreaded, EveryLockTheTickTakesInheritsPriority)
{
    if (!lockwatch::Active())
        GTEST_SKIP() << "the lock calls do not pass through the test binary here";
    if (!logicMutex().inheritsPriority())
        GTEST_SKIP() << "the system offers no priority-inheriting lock";

    auto backend = std::make_shared<VirtualMidiBackend>();
    for (auto* n : { CTRL_OUT, INST_OUT, SYNC_OUT, "Other Ctrl", "Other Inst", "Other Sync" })
        backend->addOutput(n);
    setMidiPortBackend(backend);
    WriteSettings({ { "Controller Type", "0" }, { "Controller MIDI Out", CTRL_OUT }, { "Instrument MIDI Out", INST_OUT },
                    { "Sync MIDI Out", SYNC_OUT }, { "Sync On", "1" }, { "Time Base", "96" }, { "BPM", "300" },
                    { "Routing Tr1", "2" }, { "Routing Tr2", "1" }, { "Routing Tr3", "3" }, { "Routing Tr4", "2" } });
    auto mc = std::make_unique<MainComponent>(false);
    auto& dev = *mc->midiDev;
    dev.poll();
    ASSERT_EQ(dev.midiOutInst.name, INST_OUT);

    mc->javaScript->codeDocument.replaceAllContent(
        "if (zelto.eventType == E_STARTUP) zelto.regEvents = E_PLAYPOS1 | E_PLAYPOS2 | E_PLAYPOS3 | E_PLAYPOS4 | E_PLAYPOS;\n"
        "else { var at = zelto.eventMsg; }\n");
    ASSERT_TRUE(mc->javaScript->DeliverNext());
    ASSERT_NE(regEvents.load() & E_PLAYPOS1, 0u) << "the script takes the play positions: " << mc->javaScript->logEditor.getText();
    // Slot 1 holds a plug-in: track 3 plays into its queue.
    mc->audioOut->pluginHost[0].swapInstance(std::make_unique<StandInInstrument>());
    for (int t = 0; t < NUM_TRACKS; ++t)
    {
        td[t].noteVal = 5;
        for (int s = 0; s < 32; ++s)
            SetNotes(t, s, { 40 + s + t }, 100);
    }

    lockwatch::Reset();
    mc->tickClock.onTick = [] {
        lockwatch::WatchThisThread();
        TickProc();
    };
    ASSERT_TRUE(mc->tickClock.startTicking());
    {
        LOGIC_LOCK;
        OpePlayPad();
    }
    struct Role
    {
        MidiDev::MidiDevStruct& role;
        const char* one;
        const char* other;
    };
    const Role roles[] = { { dev.midiOutInst, INST_OUT, "Other Inst" },
                           { dev.midiOutCtrl, CTRL_OUT, "Other Ctrl" },
                           { dev.midiOutSync, SYNC_OUT, "Other Sync" } };
    const u32 types[] = { 2, 4, 3, 0, 1 };
    for (int round = 0; round < 30; ++round)
    {
        const long before = mc->tickClock.tickCount();
        // The script answers the play positions on this thread meanwhile.
        ASSERT_TRUE(WaitFor(
            [&] {
                juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
                return mc->tickClock.tickCount() > before + 8;
            },
            20000))
            << "the tick plays";
        const auto& r = roles[round % 3];
        dev.selectDevice(r.role, false, round % 6 < 3 ? r.other : r.one);
        if (round % 5 == 0)
            dev.selectDevice(r.role, false, "");
        SwitchControllerType(types[round % 5]);
        juce::MidiBuffer drained;
        mc->audioOut->synth.midiCollector.drainTo(drained);
    }
    mc->tickClock.stopTicking();
    const long checked = lockwatch::Checked();
    const auto findings = lockwatch::Findings();
    mc.reset();
    setMidiPortBackend(nullptr);

    EXPECT_GT(checked, 0) << "the tick took no lock at all";
    for (const auto& f : findings)
        ADD_FAILURE() << f.call << " on a lock without priority inheritance, taken at:" << f.where;
    std::printf("%ld locks taken on the tick thread, %zu without priority inheritance\n", checked, findings.size());
}
