// End to end: the real library with its simulated device, as "stampmerge -s".
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <fstream>
#include <iterator>

#include "timetag/chronolib.h"
#include "timetag/stampmerge/mergethread.h"
#include "timetag/stampmerge/rmtdev.h"
#include "timetag/tests/stampmerge/smtestutil.h"
#include "util/tests/guitest.h"

namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
// which the size check on the binary output then catches.
std::string slurp(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StampMergeSim, RecordsTheSimulatedDeviceAndMergesItIntoBothOutputs) {
    smtest::Session session;
    auto w = session.open(true);
    ASSERT_EQ(StampMerge::_devs.size(), 1u);
    RmtDev* d = StampMerge::_devs[0];
    EXPECT_FALSE(d->serialEdit->text().isEmpty());
    d->rows[1].enable->setChecked(true);
    d->rows[2].enable->setChecked(true);
    w->tmpEdit->setText(session.scratch());
    w->ascEdit->setText(session.scratch() + "/out.txt");
    w->binEdit->setText(session.scratch() + "/out.bin");
    w->ascBox->setChecked(true);
    w->binBox->setChecked(true);

    QTest::mouseClick(w->startButton, Qt::LeftButton);
    ASSERT_EQ(w->state(), StampMerge::Recording) << session.boxes.size();
    // Recording goes on until there is enough data for a real merge. The wait is given a far
    // larger limit than the default because the events come from a running simulation.
    ASSERT_TRUE(guitest::waitUntil([&] { return d->eventCount.load() > 2000; }, 20000));
    smtest::expectShownWhole(w.get(), "stampmerge-recording");
    // The folder's name is taken while recording, so that its removal after a complete merge can
    // be checked.
    const QString folder = w->recordFolder();
    QTest::mouseClick(w->stopButton, Qt::LeftButton);
    ASSERT_TRUE(guitest::waitUntil([&] { return w->state() == StampMerge::Idle; }, 20000));
    EXPECT_TRUE(session.boxes.empty());
    EXPECT_FALSE(QDir(folder).exists());

    const std::string bin = slurp(session.scratch() + "/out.bin");
    // The output is a 40-byte header followed by records of 10 bytes each, 8 for the time and 2
    // for the channel. Any remainder would mean a record was cut.
    ASSERT_GT(bin.size(), 40u);
    ASSERT_EQ((bin.size() - 40) % 10, 0u);
    uint32_t magic = 0, length = 0;
    memcpy(&magic, bin.data(), 4);
    memcpy(&length, bin.data() + 4, 4);
    EXPECT_EQ(magic, 0xFA91B387u);
    EXPECT_EQ(length, bin.size());
    int64_t last = INT64_MIN;
    size_t records = (bin.size() - 40) / 10;
    for (size_t i = 0; i < records; ++i) {
        int64_t t;
        int16_t ch;
        // Records of 10 bytes leave most times unaligned, so the values are copied out rather than
        // read through a cast pointer.
        memcpy(&t, bin.data() + 40 + 10 * i, 8);
        memcpy(&ch, bin.data() + 48 + 10 * i, 2);
        // Equal times are allowed, since events may coincide, but time must not run backwards.
        ASSERT_GE(t, last) << i;
        // Rows 1 and 2 were enabled and appear as channels 0 and 1 in the binary file. Numbers
        // from 100 on are markers.
        ASSERT_TRUE(ch == 0 || ch == 1 || ch >= 100) << i << ": " << ch;
        last = t;
    }
    const std::string text = slurp(session.scratch() + "/out.txt");
    // The text output has one line per event, so its newlines must match the number of binary
    // records.
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), records);
}

// Every setting the dialog reads or writes, as the device holds it.
std::vector<int> deviceSettings(RmtDev* d) {
    const int no = static_cast<int>(d->devNo);
    std::vector<int> out;
    auto get = [&](int address, int index) {
        // The preset value stands out in a comparison if a call reports success without writing a
        // result.
        int v = -12345;
        EXPECT_EQ(UL_inquireParameter(no, address, index, &v), 0) << address << "[" << index << "]";
        out.push_back(v);
    };
    // Three groups are read in a fixed order: device-wide settings at index 0, then four per
    // channel including the start input, then two for each index from 1 to 5. The fixed order lets
    // two results be compared as plain vectors.
    for (int a : {2145, 678, 2050, 700, 697, 679}) get(a, 0);
    for (int k = 0; k < d->channelCount; ++k)
        for (int a : {958, 960, 965, 966}) get(a, k);
    for (int k = 1; k <= 5; ++k)
        for (int a : {2048, 2049}) get(a, k);
    return out;
}

TEST(StampMergeSim, OpeningTheDialogAndApplyingLeavesTheDeviceAsItWas) {
    smtest::Session session;
    auto w = session.open(true);
    ASSERT_EQ(StampMerge::_devs.size(), 1u);
    RmtDev* d = StampMerge::_devs[0];
    // Taken before the dialog opens, so a change made by showing the settings is noticed as well
    // as one made by applying them.
    const std::vector<int> before = deviceSettings(d);
    QTest::mouseClick(d->configButton, Qt::LeftButton);
    ASSERT_TRUE(d->dialog->isVisible());
    for (int k = 0; k < d->channelCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(d->rows[k].type->currentText(), "LVTTL");
        EXPECT_EQ(d->rows[k].threshold->value(), -5.0);
    }
    QTest::mouseClick(d->applyButton, Qt::LeftButton);
    EXPECT_TRUE(session.boxes.empty());
    // Nothing was edited, so whatever differs here was altered on the way from the device to the
    // dialog and back.
    EXPECT_EQ(deviceSettings(d), before);
}

}  // namespace
