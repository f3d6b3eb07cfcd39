// The test synthesiser, rendered block by block: pitch, loudness, release,
// voice limit, all-sound-off and the queue that the note routing fills.
#include "TestSupport.h"
#include <cmath>
#include <thread>

namespace
{
constexpr double kSynthRate = 48000.0;
constexpr int kReleaseSamples = 528; // 0.99^528 is the first power <= 0.005

double Freq(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }
double SynthDelta(int note) { return juce::MathConstants<double>::twoPi * Freq(note) / kSynthRate; }

// A prepared synthesiser that the note routing reaches as "Test Sound".
struct SynthFixture : public ::testing::Test
{
    SynthAudioSource synth;

    void SetUp() override
    {
        synthOutLevel = 20;
        synth.prepareToPlay(512, kSynthRate);
        deviceTargets.synth = &synth;
        for (int t = 0; t < 4; ++t)
            routingType[t] = 1;
    }
    void TearDown() override { deviceTargets = DeviceTargets(); }

    // Queue a note as the logic does (a note-off is velocity 0).
    void note(int n, int velocity, u8 track = 0, u8 channel = 0)
    {
        SendMidiOutPlay(track, channel, 0x90, (u8) n, (u8) velocity);
    }

    // Render one block of n samples into a fresh stereo buffer.
    juce::AudioBuffer<float> block(int n)
    {
        juce::AudioBuffer<float> b(2, n);
        b.clear();
        synth.getNextAudioBlock(juce::AudioSourceChannelInfo(&b, 0, n));
        return b;
    }

    // Render n samples as 512-sample blocks and return channel 0 (checking
    // that channel 1 carries the same).
    std::vector<float> render(int n)
    {
        std::vector<float> out;
        while ((int) out.size() < n)
        {
            auto b = block(std::min(512, n - (int) out.size()));
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                EXPECT_EQ(b.getSample(0, i), b.getSample(1, i));
                out.push_back(b.getSample(0, i));
            }
        }
        return out;
    }

    int activeVoices()
    {
        int n = 0;
        for (int i = 0; i < synth.synth.getNumVoices(); ++i)
            n += synth.synth.getVoice(i)->isVoiceActive() ? 1 : 0;
        return n;
    }
};

// Index of the last non-zero sample, -1 if all are zero.
int LastNonZero(const std::vector<float>& v)
{
    for (int i = (int) v.size() - 1; i >= 0; --i)
        if (v[(size_t) i] != 0.0f)
            return i;
    return -1;
}

int UpwardZeroCrossings(const std::vector<float>& v)
{
    int n = 0;
    for (size_t i = 1; i < v.size(); ++i)
        n += (v[i - 1] < 0.0f && v[i] >= 0.0f) ? 1 : 0;
    return n;
}
} // namespace

TEST(SynthRelease, DocumentedLengthFollowsFromTheEnvelope)
{
    double t = 1.0;
    int n = 0;
    while (t > 0.005)
    {
        t *= 0.99;
        ++n;
    }
    EXPECT_EQ(n, kReleaseSamples);
}

// Note 69 is 440 Hz, an octave up 880 Hz, an octave down 220 Hz: every sample
// matches the sine from the first sample of the block the note was queued for.
TEST_F(SynthFixture, PitchFollowsTheNoteNumber)
{
    for (int n : { 69, 81, 57 })
    {
        SCOPED_TRACE(n);
        note(n, 127);
        const auto v = render(48000);
        for (size_t i = 0; i < v.size(); ++i)
            ASSERT_NEAR(v[i], 0.2 * std::sin(SynthDelta(n) * (double) i), 1e-5) << "sample " << i;
        EXPECT_NEAR(UpwardZeroCrossings(v), Freq(n), 1.0);

        note(n, 0);
        render(2048);
        EXPECT_EQ(activeVoices(), 0);
    }
}

TEST_F(SynthFixture, AmplitudeIsVelocityTimesTestSoundVolume)
{
    struct Case { u32 volume; int velocity; double amplitude; };
    const Case cases[] = {
        { 100, 127, 1.0 }, { 100, 64, 64.0 / 127.0 }, { 20, 127, 0.2 },
        { 20, 1, 0.2 / 127.0 }, { 0, 127, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " velocity " << c.velocity);
        synthOutLevel = c.volume;
        note(69, c.velocity);
        const auto v = render(4800);
        float peak = 0.0f;
        for (size_t i = 0; i < v.size(); ++i)
        {
            ASSERT_NEAR(v[i], c.amplitude * std::sin(SynthDelta(69) * (double) i), 1e-5 + 1e-5 * c.amplitude);
            peak = std::max(peak, std::abs(v[i]));
        }
        EXPECT_NEAR(peak, c.amplitude, 0.001 * c.amplitude + 1e-9);
        if (c.volume == 0)
        {
            EXPECT_EQ(LastNonZero(v), -1);
        }
        note(69, 0);
        render(2048);
    }
}

TEST_F(SynthFixture, VolumeIsReadAtNoteStartOnly)
{
    synthOutLevel = 100;
    note(60, 127);
    render(512);
    synthOutLevel = 10;
    note(72, 127);
    const auto v = render(4800);
    // The held note keeps amplitude 1.0, the new one gets 0.1.
    for (size_t i = 0; i < v.size(); ++i)
    {
        const double expected = std::sin(SynthDelta(60) * (double) (i + 512)) + 0.1 * std::sin(SynthDelta(72) * (double) i);
        ASSERT_NEAR(v[i], expected, 2e-5) << "sample " << i;
    }
}

// The note-off arrives at sample 0 of a block; the note then fades by 0.99 a
// sample and is silent from the 528th sample of the release on.
TEST_F(SynthFixture, ReleaseLastsExactlyTheDocumentedSamples)
{
    note(69, 127);
    render(1000);
    note(69, 0);
    const auto v = render(2048);
    EXPECT_EQ(LastNonZero(v), kReleaseSamples - 1);
    double tail = 1.0;
    for (int k = 0; k < kReleaseSamples; ++k)
    {
        ASSERT_NEAR(v[(size_t) k], 0.2 * std::sin(SynthDelta(69) * (1000.0 + k)) * tail, 1e-6) << "release sample " << k;
        tail *= 0.99;
    }
    EXPECT_EQ(activeVoices(), 0);
}

TEST_F(SynthFixture, SecondNoteOffDoesNotLengthenTheRelease)
{
    // The second note-off in the same block, and 100 samples into the release.
    for (int gap : { 0, 100, 527 })
    {
        SCOPED_TRACE(gap);
        note(69, 127);
        render(1000);
        note(69, 0);
        std::vector<float> v;
        if (gap > 0)
            v = render(gap);
        note(69, 0);
        const auto rest = render(2048);
        v.insert(v.end(), rest.begin(), rest.end());
        EXPECT_EQ(LastNonZero(v), kReleaseSamples - 1);
        EXPECT_EQ(activeVoices(), 0);
    }
}

TEST_F(SynthFixture, SecondNoteOffOnTheVoiceDirectlyKeepsTheEnvelope)
{
    auto* voice = dynamic_cast<SineWaveVoice*>(synth.synth.getVoice(0));
    ASSERT_NE(voice, nullptr);
    SineWaveSound sound;
    voice->setCurrentPlaybackSampleRate(kSynthRate);
    voice->startNote(69, 1.0f, &sound, 8192);
    juce::AudioBuffer<float> b(2, 64);
    b.clear();
    voice->renderNextBlock(b, 0, 64);
    voice->stopNote(0.0f, true);
    EXPECT_EQ(voice->tailOff, 1.0);
    voice->renderNextBlock(b, 0, 10);
    const double after10 = voice->tailOff;
    voice->stopNote(0.0f, true);
    EXPECT_EQ(voice->tailOff, after10);
    // Without tail-off the voice is free at once.
    voice->stopNote(0.0f, false);
    EXPECT_EQ(voice->angleDelta, 0.0);
    EXPECT_FALSE(voice->isVoiceActive());
}

TEST_F(SynthFixture, AtMostFourNotesSoundAndAFifthTakesAVoice)
{
    synthOutLevel = 25;
    for (int n : { 60, 64, 67, 71 })
        note(n, 127);
    render(512);
    EXPECT_EQ(activeVoices(), 4);
    note(74, 127);
    render(512);
    EXPECT_EQ(activeVoices(), 4);
    std::vector<int> playing;
    for (int i = 0; i < synth.synth.getNumVoices(); ++i)
        playing.push_back(synth.synth.getVoice(i)->getCurrentlyPlayingNote());
    EXPECT_EQ(synth.synth.getNumVoices(), 4);
    EXPECT_NE(std::find(playing.begin(), playing.end(), 74), playing.end());

    // Four held notes are the sum of four sines.
    for (int n : { 60, 64, 67, 71, 74 })
        note(n, 0);
    render(2048);
    for (int n : { 60, 64, 67, 71 })
        note(n, 127);
    const auto v = render(1024);
    for (size_t i = 0; i < v.size(); ++i)
    {
        double expected = 0.0;
        for (int n : { 60, 64, 67, 71 })
            expected += 0.25 * std::sin(SynthDelta(n) * (double) i);
        ASSERT_NEAR(v[i], expected, 2e-5) << "sample " << i;
    }
}

// After the request every note fades out within the release time (not
// abruptly), and the next block is silent. A note queued in the same block
// comes before the all-off messages, so it is released as well.
TEST_F(SynthFixture, AllSoundOffFadesEverythingWithinTheRelease)
{
    for (int n : { 60, 64 })
        note(n, 100, 0, 0);
    note(71, 100, 1, 15); // another channel
    render(700);
    note(76, 100);
    AllSoundOff(MIDIOUT_INST);
    EXPECT_TRUE(synth.isReqAllSoundOff.load());
    const auto v = render(1024);
    EXPECT_FALSE(synth.isReqAllSoundOff.load());
    EXPECT_EQ(LastNonZero(v), kReleaseSamples - 1);
    // No jump at the start: the held notes go on from where they were.
    double expected1 = 0.0;
    for (int n : { 60, 64, 71 })
        expected1 += 0.2 * 100.0 / 127.0 * std::sin(SynthDelta(n) * 701.0);
    expected1 += 0.2 * 100.0 / 127.0 * std::sin(SynthDelta(76));
    EXPECT_NEAR(v[1], expected1 * 0.99, 1e-5);
    EXPECT_EQ(activeVoices(), 0);
    EXPECT_EQ(LastNonZero(render(512)), -1);

    // The request was consumed once: the next note sounds on.
    note(69, 127);
    render(512);
    EXPECT_NE(LastNonZero(render(2048)), -1);
}

TEST_F(SynthFixture, SilenceRouteOfTestSoundReleasesTheSynth)
{
    note(69, 127);
    render(512);
    SilenceRoute(1);
    EXPECT_EQ(LastNonZero(render(1024)), kReleaseSamples - 1);
    EXPECT_EQ(activeVoices(), 0);
}

// Queued messages play at sample 0 of the next block, in the order queued: a
// note-on followed by its note-off starts and releases at sample 0.
TEST_F(SynthFixture, QueuedNotesArriveAtSampleZeroInOrder)
{
    note(69, 127);
    note(69, 0);
    note(81, 127, 2, 9);
    const auto v = render(1024);
    double tail = 1.0;
    for (int k = 0; k < 1024; ++k)
    {
        const double a = k < kReleaseSamples ? 0.2 * std::sin(SynthDelta(69) * k) * tail : 0.0;
        ASSERT_NEAR(v[(size_t) k], a + 0.2 * std::sin(SynthDelta(81) * k), 1e-5) << "sample " << k;
        tail *= 0.99;
    }
}

// Every route that falls back to the synthesiser reaches it: "Test Sound",
// "MIDI Out" without an instrument port, and plug-in routes with empty slots.
TEST_F(SynthFixture, FallbackRoutesPlayOnTheSynth)
{
    PluginHost slots[4];
    for (int i = 0; i < 4; ++i)
        deviceTargets.slots[i] = &slots[i];
    for (int route : { 1, 2, 3, 4, 5, 6 })
    {
        SCOPED_TRACE(route);
        routingType[0] = route;
        note(69, 127);
        const auto v = render(256);
        EXPECT_NEAR(v[10], 0.2 * std::sin(SynthDelta(69) * 10.0), 1e-6);
        note(69, 0);
        render(1024);
        EXPECT_EQ(activeVoices(), 0);
    }
    routingType[0] = 0;
    note(69, 127);
    EXPECT_EQ(LastNonZero(render(512)), -1);
}

TEST_F(SynthFixture, OnlyTheNamedRegionIsClearedAndSummed)
{
    note(69, 127);
    juce::AudioBuffer<float> b(2, 600);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 600; ++i)
            b.setSample(ch, i, 7.0f);
    synth.getNextAudioBlock(juce::AudioSourceChannelInfo(&b, 100, 400));
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(b.getSample(ch, i), 7.0f);
        for (int i = 100; i < 500; ++i)
            ASSERT_NEAR(b.getSample(ch, i), 0.2 * std::sin(SynthDelta(69) * (i - 100)), 1e-6);
        for (int i = 500; i < 600; ++i)
            ASSERT_EQ(b.getSample(ch, i), 7.0f);
    }
    // A note-off for a region that does not start at sample 0 is not lost.
    note(69, 0);
    b.clear();
    synth.getNextAudioBlock(juce::AudioSourceChannelInfo(&b, 50, 550));
    EXPECT_EQ(activeVoices(), 0);
    EXPECT_EQ(b.getSample(0, 50 + kReleaseSamples), 0.0f);
    EXPECT_NE(b.getSample(0, 50 + kReleaseSamples - 1), 0.0f);
}

// A device restart empties the queue; a note whose note-off was dropped with
// it must not hang.
TEST_F(SynthFixture, RestartOfTheDeviceLeavesNoHangingNote)
{
    note(69, 127);
    render(512);
    note(69, 0);
    synth.prepareToPlay(512, kSynthRate);
    EXPECT_EQ(synth.midiCollector.size(), 0);
    EXPECT_EQ(LastNonZero(render(512)), -1);
    EXPECT_EQ(activeVoices(), 0);
}

TEST(Synth, UnpreparedSynthRendersSilence)
{
    synthOutLevel = 100;
    SynthAudioSource synth;
    synth.midiCollector.add(juce::MidiMessage::noteOn(1, 69, (juce::uint8) 127));
    juce::AudioBuffer<float> b(2, 256);
    b.clear();
    synth.getNextAudioBlock(juce::AudioSourceChannelInfo(&b, 0, 256));
    EXPECT_EQ(b.getMagnitude(0, 256), 0.0f);
}

// Notes and all-off requests from another thread while blocks render: after
// the last request the next block but one is silent.
TEST_F(SynthFixture, ThreadedSendersWhileRendering)
{
    std::atomic<bool> done { false };
    std::thread sender([&] {
        for (int i = 0; i < 2000; ++i)
        {
            const int n = 48 + i % 24;
            note(n, 100, (u8) (i % 4));
            if (i % 7 == 0)
                note(n, 0, (u8) (i % 4));
            if (i % 50 == 0)
                AllSoundOff(MIDIOUT_INST);
            if (i % 100 == 0)
                std::this_thread::yield();
        }
        AllSoundOff(MIDIOUT_INST);
        done = true;
    });
    while (!done.load())
        render(512);
    sender.join();
    render(1024); // drains the rest and carries the last release
    EXPECT_FALSE(synth.isReqAllSoundOff.load());
    EXPECT_EQ(LastNonZero(render(512)), -1);
    EXPECT_EQ(activeVoices(), 0);
}
