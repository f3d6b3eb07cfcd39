/*
 * Implements what the fuzz drivers share: argument parsing, a seeded generator that mutates byte
 * vectors, a rig that starts the logic on virtual ports and follows which notes sound, a range
 * check of the whole sequence, and failure reporting. A driver calls FuzzInput before each input,
 * so a later FuzzFail can print that seed and index along with any FuzzContext text. The rig sets
 * up the backend, the device and the targets before InitLogic, and its destructor takes them down
 * in reverse order. checkPorts calls track before it clears the sent messages, so the note ledger
 * sees every message exactly once.
 */
#include "FuzzSupport.h"
#include "logic/Seams.h"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// State written by FuzzInput and FuzzContext and read only by FuzzFail; the index stays -1 until
// the first FuzzInput.
uint64_t currentSeed = 0;
std::string currentContext;
long currentIndex = -1;
} // namespace

FuzzArgs ParseFuzzArgs(int argc, char** argv)
{
    FuzzArgs a;
    // Arguments are read in pairs: "--count 500 --seed 7" gives seed 7 and count 500, an unknown
    // flag is skipped with its value, and a lone last argument is ignored.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--seed") == 0)
            a.seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--count") == 0)
            a.count = std::strtol(argv[i + 1], nullptr, 10);
    }
    return a;
}

ByteVec FuzzRandom::bytes(size_t n)
{
    ByteVec b(n);
    for (auto& v : b)
        v = byte();
    return b;
}

void FuzzRandom::mutate(ByteVec& b, int rounds)
{
    for (int r = 0; r < rounds; ++r)
    {
        const size_t n = b.size();
        // With an empty vector `at` is 0, so only the insert case can act and grow it again; every
        // other case checks `n` first.
        const size_t at = n == 0 ? 0 : below((uint32_t) n);
        switch (below(7))
        {
            case 0: if (n) b[at] ^= (uint8_t) (1u << below(8)); break;
            case 1: if (n) b[at] = byte(); break;
            case 2: b.insert(b.begin() + (long) at, byte()); break;
            case 3: if (n) b.erase(b.begin() + (long) at); break;
            case 4:
                if (n)
                {
                    // The copied piece is clipped to the end: with n = 10 and at = 8 it is at most
                    // 2 bytes. It is inserted before one of the existing bytes.
                    const size_t len = std::min<size_t>(n - at, 1 + below(32));
                    ByteVec piece(b.begin() + (long) at, b.begin() + (long) (at + len));
                    b.insert(b.begin() + (long) below((uint32_t) n), piece.begin(), piece.end());
                }
                break;
            // Since `at` is below `n`, this always removes at least the last byte, and at 0 it
            // empties the vector.
            case 5: if (n) b.resize(at); break;
            default:
            {
                static const uint8_t special[] = { 0, 0x7F, 0x80, 0xFF, '<', '>', '&', '"', '/', 0xC3, 0xE6, 0xF0, 0xF7 };
                if (n) b[at] = special[below(sizeof(special))];
                break;
            }
        }
    }
}

FuzzRig::FuzzRig()
{
    // These port names must match those that checkPorts, track and the drivers' inject calls use.
    midi = std::make_shared<VirtualMidiBackend>();
    for (auto* n : { "Ctrl Out", "Inst Out", "Sync Out" })
        midi->addOutput(n);
    for (auto* n : { "Ctrl In", "Kb In" })
        midi->addInput(n);
    setMidiPortBackend(midi);
    // Pauses return at once, so the logic's waits cost no run time.
    seams().sleepMs = [](int) {};
    deviceTargets.synth = &synth;
    for (int i = 0; i < 4; ++i)
        deviceTargets.slots[i] = &slots[i];
    // The device is made after the backend is installed, so that poll sees the virtual ports
    // before each of them is selected by name.
    dev = std::make_unique<MidiDev>(nullptr);
    dev->showAlert = [](const juce::String&, const juce::String&) {};
    deviceTargets.midiDev = dev.get();
    dev->poll();
    dev->selectDevice(dev->midiOutCtrl, false, "Ctrl Out");
    dev->selectDevice(dev->midiOutInst, false, "Inst Out");
    dev->selectDevice(dev->midiOutSync, false, "Sync Out");
    dev->selectDevice(dev->midiInCtrl, true, "Ctrl In");
    dev->selectDevice(dev->midiInExtKb, true, "Kb In");
    // Auto resume is turned off and every route set before InitLogic. Clearing the sent messages
    // afterwards drops what start-up sent, so the first checkPorts judges only the fuzz input.
    isAutoResume = 0;
    for (auto& r : routingType)
        r = 2;
    InitLogic();
    isTimerStart = true;
    midi->clearSent();
}

FuzzRig::~FuzzRig()
{
    // The targets are reset before the device is destroyed, so no target still points at a freed
    // MidiDev. Then the seams and the backend go back to their defaults.
    isTimerStart = false;
    deviceTargets = DeviceTargets();
    dev.reset();
    ResetSeams();
    setMidiPortBackend(nullptr);
}

namespace
{
std::string Hex(const uint8_t* d, int n)
{
    std::string hex;
    for (int i = 0; i < n; ++i)
        hex += juce::String::toHexString(d[i]).paddedLeft('0', 2).toStdString() + " ";
    return hex;
}
} // namespace

void NoteLedger::take(int target, const juce::MidiMessage& m)
{
    // Notes are keyed by (target, channel, note), so a repeated note-on leaves one entry but still
    // counts as a start. In JUCE a note-on of velocity 0 counts as a note-off, not a note-on, so
    // it ends the note.
    const int ch = m.getChannel();
    if (m.isNoteOn())
    {
        on.insert({ target, ch, m.getNoteNumber() });
        ++starts;
    }
    else if (m.isNoteOff())
        on.erase({ target, ch, m.getNoteNumber() });
    else if (m.isAllNotesOff() || m.isAllSoundOff())
        for (int n = 0; n < 128; ++n)
            on.erase({ target, ch, n });
}

void NoteLedger::silence(int target)
{
    // erase returns the following element, so the loop stays valid while it removes entries.
    for (auto it = on.begin(); it != on.end();)
        it = std::get<0>(*it) == target ? on.erase(it) : std::next(it);
}

std::string NoteLedger::describe() const
{
    // Indexed by target: INST 0, SYNTH 1, then SLOT1 + i for slots 2 to 5.
    static const char* const names[] = { "inst", "synth", "slot1", "slot2", "slot3", "slot4" };
    std::string s;
    for (const auto& [target, ch, note] : on)
        s += std::string(names[target]) + " ch " + std::to_string(ch) + " note " + std::to_string(note) + "; ";
    return s;
}

void FuzzRig::track()
{
    // sent() returns everything since the last clearSent. instSeen skips what an earlier track()
    // already took, so repeated calls count nothing twice.
    const auto sent = midi->sent("Inst Out");
    for (size_t k = instSeen; k < sent.size(); ++k)
        notes.take(NoteLedger::INST, sent[k]);
    instSeen = sent.size();
    // A silencing request first: what was queued after it still sounds.
    if (synth.isReqAllSoundOff.exchange(false))
        notes.silence(NoteLedger::SYNTH);
    for (int i = 0; i < 4; ++i)
        if (slots[i].isReqAllSoundOff.exchange(false))
            notes.silence(NoteLedger::SLOT1 + i);
    juce::MidiBuffer fresh;
    synth.midiCollector.drainTo(fresh);
    for (const auto meta : fresh)
        notes.take(NoteLedger::SYNTH, meta.getMessage());
    // Draining empties the collectors, so the messages are kept in `queued` for checkPorts to
    // check.
    queued.addEvents(fresh, 0, -1, 0);
    for (int i = 0; i < 4; ++i)
    {
        juce::MidiBuffer b;
        slots[i].midiCollector.drainTo(b);
        for (const auto meta : b)
            notes.take(NoteLedger::SLOT1 + i, meta.getMessage());
        queued.addEvents(b, 0, -1, 0);
    }
}

void FuzzRig::checkPorts(const char* what)
{
    checkPorts(what, {});
}

void FuzzRig::checkPorts(const char* what, const std::vector<std::pair<std::string, ByteVec>>& asGiven,
                         bool mayStopShort)
{
    // Messages on each port are matched in order against the raw messages given for that port. A
    // message that matches the next one is accepted as it stands; every other message must be well
    // formed.
    for (const std::string n : { "Ctrl Out", "Inst Out", "Sync Out" })
    {
        std::vector<const ByteVec*> given;
        for (const auto& g : asGiven)
            if (g.first == n)
                given.push_back(&g.second);
        size_t next = 0;
        for (const auto& m : midi->sent(n))
        {
            const ByteVec bytes(m.getRawData(), m.getRawData() + m.getRawDataSize());
            if (next < given.size() && bytes == *given[next])
                ++next;
            else if (!IsWellFormedMidi(m))
                FuzzFail(what, n + ": malformed " + Hex(m.getRawData(), m.getRawDataSize()));
        }
        // Given messages left unmatched fail the check unless mayStopShort is set, in which case
        // none of them is required.
        if (next < given.size() && !mayStopShort)
            FuzzFail(what, n + ": raw message not sent as given: "
                               + Hex(given[next]->data(), (int) given[next]->size()));
    }
    // The ledger is updated before the sent lists are cleared, and instSeen goes back to 0 because
    // the Inst Out list is empty again.
    track();
    midi->clearSent();
    instSeen = 0;
    for (const auto meta : queued)
        if (!IsWellFormedMidi(meta.getMessage()))
            FuzzFail(what, "malformed message queued for the audio thread");
    queued.clear();
}

void CheckLogicInRange(const char* what)
{
    LOGIC_LOCK;
    for (int t = 0; t < NUM_TRACKS; ++t)
    {
        const trackData_t& tr = td[t];
        // For example, blocks = 2 gives last = 63: a loop bound of 64 fails, while 255 is accepted
        // as it stands.
        if (tr.noteVal > 5 || tr.blocks < 1 || tr.blocks > 4 || tr.loopOn > 1 || tr.mute > 1)
            FuzzFail(what, "track field out of range");
        const int last = tr.blocks * 32 - 1;
        if ((tr.loopBegin != 255 && tr.loopBegin > last) || (tr.loopEnd != 255 && tr.loopEnd > last))
            FuzzFail(what, "loop beyond the track");
        if (tr.swing < -(int) timebase || tr.swing > (int) timebase)
            FuzzFail(what, "swing beyond the Time Base");
        if (midiCh[t] > 15 || beginStep[t] > last || endStep[t] > last)
            FuzzFail(what, "channel or play range out of range");
        if (actvBlk[t] >= tr.blocks)
            FuzzFail(what, "displayed block beyond the track");
        for (int s = 0; s < MAX_STEPS; ++s)
        {
            const stepData_t& st = sd[t][s];
            bool empty = false;
            int prev = -1;
            // A slot of 255 is empty, all slots after it must be empty, and notes must not fall:
            // 60 64 255 255 passes, 60 255 64 fails, and 64 60 fails.
            for (u8 n : st.notes)
            {
                if (n == 255) { empty = true; continue; }
                if (n > 127 || empty || n < prev)
                    FuzzFail(what, "note slots out of order or range");
                prev = n;
            }
            if (st.velocity > 127 || st.lenMul < 1 || st.lenMul > 8 || st.lenDiv > 8 || st.gate > 3)
                FuzzFail(what, "step field out of range");
        }
    }
    for (int c = 0; c < 16; ++c)
        if (chVol[c] > 127 || chPrg[c] > 127)
            FuzzFail(what, "channel volume or program out of range");
    if (actvTrk >= NUM_TRACKS || (int) viewMode < 0 || (int) viewMode >= NUM_MODES || stepPhase > 3)
        FuzzFail(what, "editing state out of range");
}

juce::File UseTemporaryHome(const char* driver)
{
    // A new, unused name under the temp folder, so separate runs never share a home.
    const juce::File home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                .getNonexistentChildFile(juce::String("zelto-") + driver, "", false);
    home.createDirectory();
    // The drivers call this before the JUCE initialiser, so JUCE's settings paths resolve under
    // the temporary home.
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv("XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    return home;
}

void KeepOffSharedDisplay()
{
    if (const char* d = getenv("DISPLAY"); d == nullptr || *d == 0)
        setenv("DISPLAY", ":65500", 1);
}

void FuzzInput(uint64_t seed, long index)
{
    currentSeed = seed;
    currentIndex = index;
    // A line every 10000 inputs, so that a long run stopped early still says
    // how far it got.
    static long reported = 0;
    // `reported` prevents a second line when the same index is passed again.
    if (index > 0 && index % 10000 == 0 && index != reported)
    {
        reported = index;
        std::printf("%ld inputs\n", index);
        std::fflush(stdout);
    }
}

void FuzzContext(const std::string& text)
{
    currentContext = text;
}

void FuzzFail(const char* what, const std::string& detail)
{
    if (!currentContext.empty())
        std::fprintf(stderr, "%s\n", currentContext.c_str());
    std::fprintf(stderr, "FAIL %s: %s (seed %llu, input %ld)\n", what, detail.c_str(),
                 (unsigned long long) currentSeed, currentIndex);
    std::fflush(stderr);
    // abort ends the process at once, so the driver's deletion of the temporary home does not run.
    std::abort();
}

void FuzzReport(const char* driver, const FuzzArgs& args, long ran, double seconds)
{
    std::printf("%s: seed %llu, %ld inputs, %.1f s, no failure\n", driver, (unsigned long long) args.seed, ran, seconds);
}
