// The audio output filter on a fake sound output, and the WAV sink.
#include "display/filters/winaudio.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QSlider>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>

#include "display/filters/tests/fakeaudio.h"
#include "display/framework/tests/pluginbench.h"
#include "util/tests/guitest.h"

namespace {

// Each test calls make() itself, so it can first set up the fake, such as an open that fails. The
// fake is declared before the bench and so outlives it: the plugin closes its device while the
// state behind dev() still exists.
class Audio : public ::testing::Test {
protected:
    void make() {
        b = std::make_unique<PluginBench>(QStringLiteral("Audio Output"));
        // A borrowed pointer: the bench owns the plugin, so f dangles once b->plugin is reset.
        f = static_cast<AudioFilter*>(b->plugin.get());
    }
    FakeAudioState& dev() { return *fake.state; }

    FakeAudioScope fake;
    std::unique_ptr<PluginBench> b;
    AudioFilter* f = nullptr;
};

TEST_F(Audio, StartsMutedAndPassesData) {
    make();
    EXPECT_TRUE(f->isOpen());
    EXPECT_TRUE(f->muteBox()->isChecked());
    EXPECT_TRUE(f->highPassBox()->isChecked());
    EXPECT_TRUE(f->agcBox()->isChecked());
    // While muted, twenty packets of 1000 words reach no sound block, yet all twenty pass down the
    // chain.
    for (int k = 0; k < 20; ++k) b->feed(constant(1000, 5), 1000 * k);
    EXPECT_TRUE(dev().played.empty());
    EXPECT_EQ(b->blocks().size(), 20);
    // Metadata the sound keeps to itself, and what passes.
    b->clearOutput();
    (*b)->setDataRangeX(3);
    (*b)->setDataUnitVal(0x280);
    (*b)->setDataPhysX(7);
    (*b)->setDataOffsetVal(2);
    EXPECT_EQ(b->log, (QStringList{"out: setDataPhysX 7", "out: setDataOffsetVal 2"}));
    b->page.show();
    guitest::saveScreenshot(&b->page, QStringLiteral("audio-output"));
    EXPECT_EQ(guitest::textFitProblems(&b->page), QStringList());
}

TEST_F(Audio, EveryTenthPacketPlaysAShortenedBlock) {
    make();
    f->muteBox()->setChecked(false);
    f->highPassBox()->setChecked(false);
    // Ten packets of 1000 words make 10000. Word 129k/128 stays below 10000 up to k = 9922 (word
    // 9999), which gives 9923 samples.
    std::vector<int> packet(1000);
    for (int k = 0; k < 1000; ++k) packet[k] = k;
    for (int k = 0; k < 9; ++k) b->feed(packet, 0);
    EXPECT_TRUE(dev().played.empty());
    b->feed(packet, 0);
    ASSERT_EQ(dev().played.size(), 1u);
    const std::vector<int16_t>& s = dev().played[0];
    ASSERT_EQ(s.size(), 9923u);
    // Sample k is word 129k/128; the peak is 999.
    EXPECT_EQ(s[0], 0);
    // Sample 128 is word 129 of the first packet, whose value is 129. Scaled by 16768/999 it is
    // 2165.2, cut to 2165.
    EXPECT_EQ(s[128], static_cast<int16_t>(std::trunc(129.0 / 999 * 16768)));
    EXPECT_EQ(f->getFill(), 0);
}

TEST_F(Audio, AutomaticGainAndClamping) {
    make();
    // The peak of 2000 maps to 16768, a factor of 8.384, so -1000 becomes -8384. The silent block
    // after it leaves a peak of 1, not 0, so there is no division by zero.
    f->queueSound(std::vector<int>{2000, -1000, 0, 1000}.data(), 4);
    f->queueSound(std::vector<int>{0, 0, 0}.data(), 3);
    ASSERT_EQ(dev().played.size(), 2u);
    EXPECT_EQ(dev().played[0], (std::vector<int16_t>{16768, -8384, 0, 8384}));
    EXPECT_EQ(dev().played[1], (std::vector<int16_t>{0, 0, 0}));
    EXPECT_EQ(f->getPeak(), 1);
    // Without AGC the kept peak scales; what leaves 16 bits is clamped.
    f->agcBox()->setChecked(false);
    // With the kept peak of 1 the factor is 16768: 2 gives 33536 and -3 gives -50304, both outside
    // 16 bits, while 1 gives 16768 unclamped.
    f->queueSound(std::vector<int>{2, -3, 1}.data(), 3);
    EXPECT_EQ(dev().played[2], (std::vector<int16_t>{32767, -32768, 16768}));
}

TEST_F(Audio, DoneBlocksAreReleasedOldestFirstAndTheQueueIsBounded) {
    make();
    const int one = 100;
    for (int k = 0; k < 3; ++k) f->queueSound(&one, 1);
    EXPECT_EQ(f->queued(), 3);
    // The index counts from the oldest block not yet released. Marking a block done releases
    // nothing by itself; that happens in the next queueSound.
    dev().done(0);
    dev().done(2);  // behind a block not done: stays
    f->queueSound(&one, 1);
    EXPECT_EQ(f->queued(), 3);
    EXPECT_EQ(dev().released, 1);
    dev().done(0);  // the second block: now the first two go
    f->queueSound(&one, 1);
    EXPECT_EQ(dev().released, 3);
    EXPECT_EQ(f->queued(), 2);
    // Two blocks are waiting and none gets done, so six of these ten fill the queue and the last
    // four are dropped without being played.
    for (int k = 0; k < 10; ++k) f->queueSound(&one, 1);
    EXPECT_EQ(f->queued(), AudioFilter::MAX_QUEUED);
    EXPECT_EQ(dev().played.size(), 5u + 6u);
}

TEST_F(Audio, FailuresPlayNothingAndHoldNothing) {
    dev().openFails = true;
    make();
    EXPECT_FALSE(f->isOpen());
    f->muteBox()->setChecked(false);
    // Eleven packets would be enough for one block if the device were open. The data still passes
    // on.
    for (int k = 0; k < 11; ++k) b->feed(constant(1000, 7), 0);
    EXPECT_TRUE(dev().played.empty());
    EXPECT_EQ(b->blocks().size(), 11);
    f->volumeSlider()->setValue(20);
    EXPECT_FALSE(dev().calls.join(QLatin1Char(' ')).contains(QLatin1String("volume")));

    // A second init opens the device again after the failure. The block whose write then fails is
    // released at once and does not count as queued.
    dev().openFails = false;
    dev().writeFails = true;
    (*b)->init();
    ASSERT_TRUE(f->isOpen());
    const int one = 1;
    f->queueSound(&one, 1);
    EXPECT_EQ(f->queued(), 0);
    EXPECT_EQ(dev().released, 1);
}

TEST_F(Audio, VolumeBothWays) {
    make();
    EXPECT_EQ(f->volumeSlider()->value(), 49);  // left level 32768
    f->volumeSlider()->setValue(99);
    EXPECT_EQ(dev().volume, 0xFFFFFFFFu);
    // 50 of 99 steps is 50 * 65535 / 99 = 33098, cut to a whole number. Multiplying by 65537 puts
    // the same level in both 16-bit halves, left and right.
    f->volumeSlider()->setValue(50);
    EXPECT_EQ(dev().volume, 33098u * 65537u);
}

TEST_F(Audio, InitAndDestructionCloseTheDeviceAndReleaseBlocks) {
    make();
    const int one = 1;
    // Neither block is marked done, so init and the destructor must release blocks that are still
    // playing.
    f->queueSound(&one, 1);
    f->queueSound(&one, 1);
    (*b)->init();
    EXPECT_EQ(dev().released, 2);
    EXPECT_EQ(f->queued(), 0);
    EXPECT_EQ(dev().calls.count(QStringLiteral("close")), 1);
    f->queueSound(&one, 1);
    b->plugin.reset();
    EXPECT_EQ(dev().released, 3);
    EXPECT_TRUE(dev().written.empty());
}

TEST_F(Audio, APacketThatWouldOverflowFlushesFirst) {
    make();
    f->muteBox()->setChecked(false);
    f->highPassBox()->setChecked(false);
    // 9500 words stay below a full block. Adding 2000 would overflow, so the 9500 go out alone
    // (9500 * 128 / 129, rounded up, is 9427) and the 2000 start the next block.
    b->feed(constant(9500, 1), 0);
    b->feed(constant(2000, 2), 0);
    ASSERT_EQ(dev().played.size(), 1u);
    EXPECT_EQ(dev().played[0].size(), 9427u);  // the 9500 collected before
    EXPECT_EQ(f->getFill(), 2000);
    b->feed(constant(30000, 3), 0);  // longer than the buffer: in pieces
    EXPECT_EQ(dev().played.size(), 4u);
}

TEST_F(Audio, HighPassRemovesAConstant) {
    make();
    double last = 0;
    for (int k = 0; k < 20000; ++k) last = f->iir(1000);
    EXPECT_NEAR(last, 0, 1e-2);  // of an input of 1000
    // setCoeff also clears the filter's history: the next 1000 counts as a first sample and comes
    // through at about 0.974 of its size, not near 0 as it did just before.
    f->setCoeff();
    EXPECT_NEAR(f->iir(1000), 973.6340395806279, 1e-9);
}

TEST(AudioWav, TheSinkWritesAPlayableFile) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/out.wav");
    std::unique_ptr<AudioOut> wav = audioCreateWav(path);
    ASSERT_EQ(wav->open(0), 0);
    AudioBlock block;
    block.samples = {1, -2, 300};
    ASSERT_EQ(wav->prepare(&block), 0);
    ASSERT_EQ(wav->write(&block), 0);
    // The sink has no playback to wait for, so the block is already done when write returns.
    EXPECT_TRUE(block.flags.load() & AUDIO_DONE);
    wav->close();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray d = f.readAll();
    // A header of 44 bytes and three samples of 2 bytes. The RIFF size leaves out its first 8
    // bytes, hence 42; the data size is 6.
    ASSERT_EQ(d.size(), 50);
    EXPECT_EQ(d.left(4), QByteArray("RIFF"));
    uint32_t riff, rate, data;
    uint16_t channels, bits;
    std::memcpy(&riff, d.constData() + 4, 4);
    std::memcpy(&channels, d.constData() + 22, 2);
    std::memcpy(&rate, d.constData() + 24, 4);
    std::memcpy(&bits, d.constData() + 34, 2);
    std::memcpy(&data, d.constData() + 40, 4);
    EXPECT_EQ(riff, 42u);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(data, 6u);
    int16_t s[3];
    std::memcpy(s, d.constData() + 44, 6);
    EXPECT_EQ(s[1], -2);
    EXPECT_EQ(s[2], 300);
    // An output that cannot be created shows up in open, not in the factory call, which still
    // returns an object.
    EXPECT_NE(audioCreateWav(dir.path() + QStringLiteral("/no/dir.wav"))->open(0), 0);
    EXPECT_NE(audioCreateMissing()->open(0), 0);
}

TEST(AudioWav, AFilterPlaysIntoTheFile) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/tone.wav");
    // Must be set before the bench creates the plugin. The inner scope then destroys the plugin,
    // which closes the file, before its size is read.
    audioSetFactory([path] { return audioCreateWav(path); });
    {
        PluginBench b(QStringLiteral("Audio Output"));
        auto* f = static_cast<AudioFilter*>(b.plugin.get());
        f->muteBox()->setChecked(false);
        std::vector<int> tone(10000);
        for (int k = 0; k < 10000; ++k) tone[k] = static_cast<int>(1000 * std::sin(k * 0.06));
        b.feed(tone, 0);
    }
    // Puts the default back, so that later tests do not write to this path.
    audioSetFactory(nullptr);
    EXPECT_EQ(QFileInfo(path).size(), 44 + 2 * 9923);
}

}  // namespace
