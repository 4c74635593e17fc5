// The FIR/IIR filter and its coefficient files.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cmath>

#include "display/filters/ugfilter.h"
#include "display/framework/tests/pluginbench.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

// The cast is unchecked, so the bench must have been made with the name "FIR/IIR Filter".
FirFilter* fir(PluginBench& b) {
    return static_cast<FirFilter*>(b.plugin.get());
}

// A filter at 1 MHz sample rate (1000 ns per sample) with the given design.
void design(PluginBench& b, const QString& order, const QString& kHz, int window = 0) {
    fir(b)->orderEdit()->setText(order);
    fir(b)->cutoffEdit()->setText(kHz);
    fir(b)->windowBox()->setCurrentIndex(window);
    // This call comes last because the arrival of the x scale computes the design from the fields
    // filled above. It does so even when the value is the same as before, so a test can call
    // design() again. At 1000 ns per sample, 100 kHz is 0.1 of the sample rate.
    b->setDataPhysX(1000);
}

// QComboBox emits activated() only for a user's choice, not for setCurrentIndex(), so the signal
// is sent by hand for the filter to react.
void toIir(PluginBench& b) {
    fir(b)->typeBox()->setCurrentIndex(1);
    emit fir(b)->typeBox()->activated(1);
}

// Answers every file dialog with path and notes the message texts.
struct Dialogs {
    explicit Dialogs(QString path)
        : scope([this, path](QthModalRequest& r) {
              if (r.kind == QthModalRequest::MessageBox) {
                  messages << r.title + QStringLiteral(": ") + r.text;
                  r.clickButton(QMessageBox::Ok);
              } else if (!path.isEmpty()) {
                  // An empty path never gets here: the file request is left without a selection,
                  // which stands for a cancelled dialog.
                  filters << r.choices;
                  r.selectFiles({path});
              }
          }) {}
    QStringList messages;
    QStringList filters;
    // The handler holds this and writes to both lists, so the scope is declared after them: it is
    // built last and gone first. For the same reason a Dialogs object must stay where it was made.
    QthResponderScope scope;
};

TEST(FirFilter, ANewFilterPassesDataAndTheFirstXScaleDesignsATwoPointMean) {
    PluginBench b(QStringLiteral("FIR/IIR Filter"));
    EXPECT_TRUE(fir(b)->bypassBox()->isChecked());
    EXPECT_EQ(fir(b)->typeLabel()->text(), QStringLiteral("Filter Taps:"));
    // Bypass is on in a new filter, so even INT32_MIN must come out unchanged.
    b.feed({5, -7, INT32_MIN}, 0);
    EXPECT_EQ(b.rec->blocks.at(0).words, (std::vector<int>{5, -7, INT32_MIN}));
    b->setDataPhysX(1000);
    EXPECT_EQ(b.log.last(), QStringLiteral("out: setDataPhysX 1000"));
    // 1e9 ns divided by 1000 ns per sample is 1e6 Hz.
    EXPECT_DOUBLE_EQ(fir(b)->getSampleRate(), 1e6);
    EXPECT_EQ(fir(b)->getOrder(), 1);
    EXPECT_EQ(fir(b)->orderEdit()->text(), QStringLiteral("1"));
    // Order n has n + 1 coefficients, so order 1 weighs two neighbouring samples by 0.5 each.
    EXPECT_DOUBLE_EQ(fir(b)->firCoefficients()[0], 0.5);
    EXPECT_DOUBLE_EQ(fir(b)->firCoefficients()[1], 0.5);
    b->setDataPhysX(0);  // no sample spacing: fs stays
    EXPECT_DOUBLE_EQ(fir(b)->getSampleRate(), 1e6);
    b.page.show();
    guitest::saveScreenshot(&b.page, QStringLiteral("fir-filter"));
    EXPECT_EQ(guitest::textFitProblems(&b.page), QStringList());
}

TEST(FirFilter, TheOrderIsLimitedAndTheEditShowsWhatIsUsed) {
    struct Case {
        const char *typed, *shown;
        int order;
    } cases[] = {{"5000", "4096", 4096}, {"0", "1", 1},          {"", "1", 1},
                 {"x", "1", 1},          {"4095", "4095", 4095}, {"63", "63", 63}};
    // Orders are held in 1 to 4096, and empty or non-numeric text counts as 1. The edit is
    // rewritten with the order in use, so that 5000 turns into 4096 there too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        PluginBench b(QStringLiteral("FIR/IIR Filter"));
        design(b, QString::fromLatin1(c.typed), QStringLiteral("100"));
        EXPECT_EQ(fir(b)->orderEdit()->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(fir(b)->getOrder(), c.order);
    }
}

TEST(FirFilter, AZeroCutOffWithoutWindowIsAMovingMean) {
    PluginBench b(QStringLiteral("FIR/IIR Filter"));
    design(b, QStringLiteral("3"), QStringLiteral("0"));
    // A new filter starts in bypass, where the coefficients would have no effect on the words.
    fir(b)->bypassBox()->setChecked(false);
    b.feed({4, 4, 4}, 0);
    b.feed({4, 8, -8}, 3);  // the delay line runs on across blocks
    // Order 3 gives four weights of 0.25 over a delay line that starts with zeros: 4/4, 8/4, 12/4.
    // In the next block the sums are 16, 20 and 8, which gives 4, 5 and 2.
    EXPECT_EQ(b.rec->blocks.at(0).words, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(b.rec->blocks.at(1).words, (std::vector<int>{4, 5, 2}));
    // A new design keeps the delay line.
    design(b, QStringLiteral("1"), QStringLiteral("0"));
    // The two-point mean still sees the last input of the block before: (-8 + 0) / 2 = -4. A
    // cleared delay line would give 0.
    b.feed({0}, 6);
    EXPECT_EQ(b.rec->blocks.at(2).words, std::vector<int>{-4});
}

TEST(FirFilter, WindowsAndTheirUnityGain) {
    for (int window : {1, 2}) {
        SCOPED_TRACE(window);
        PluginBench b(QStringLiteral("FIR/IIR Filter"));
        design(b, QStringLiteral("20"), QStringLiteral("130"), window);
        const double* h = fir(b)->firCoefficients();
        double sum = 0;
        for (int i = 0; i <= 20; ++i) sum += h[i];
        // A coefficient sum of 1 means that a constant input keeps its value, whatever the window
        // takes away.
        EXPECT_NEAR(sum, 1, 1e-12);
        EXPECT_NEAR(h[0], h[20], 1e-12);
        // The cut-off is 0.13 of the sample rate and the ends lie 10 samples from the centre
        // h[10], so the ideal low-pass has sin(z) / z there, relative to the centre.
        const double z = 20 * M_PI * 0.13;
        if (window == 2) {
            EXPECT_NEAR(h[0], 0, 1e-9);  // Blackman is 0 at both ends
        } else {
            // A Hamming window is 0.08 at its ends and 1 at its centre. Taking the ratio cancels
            // the scaling to unity gain.
            EXPECT_NEAR(h[0] / h[10], 0.08 * std::sin(z) / z, 1e-6);
        }
    }
}

TEST(FirFilter, IirDesignOfOrderOneAtAQuarterOfTheSampleRate) {
    PluginBench b(QStringLiteral("FIR/IIR Filter"));
    toIir(b);
    EXPECT_EQ(fir(b)->typeLabel()->text(), QStringLiteral("Filter Order:"));
    fir(b)->typeBox()->setCurrentIndex(0);
    emit fir(b)->typeBox()->activated(0);
    EXPECT_EQ(fir(b)->typeLabel()->text(), QStringLiteral("Filter Taps:"));
    toIir(b);
    design(b, QStringLiteral("1"), QStringLiteral("250"));
    // At a quarter of the sample rate tan(pi / 4) = 1, so both numerator terms are 1 / (1 + 1) =
    // 0.5 and the feedback term (1 - 1) / (1 + 1) vanishes.
    EXPECT_NEAR(fir(b)->iirNumerator()[0], 0.5, 1e-9);
    EXPECT_NEAR(fir(b)->iirNumerator()[1], 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(fir(b)->iirDenominator()[0], 1);
    EXPECT_NEAR(fir(b)->iirDenominator()[1], 0, 1e-9);
    // The run is the difference equation y = b0 x + b1 x' - a1 y'.
    design(b, QStringLiteral("1"), QStringLiteral("100"));
    const double* nb = fir(b)->iirNumerator();
    const double* na = fir(b)->iirDenominator();
    // iir() remembers its last input and output, as x1 and y1 do here. Both sides start from zero,
    // so each sample must go through iir() exactly once and in order.
    double x1 = 0, y1 = 0;
    for (double x : {1000.0, 1000.0, -300.0, 50.0}) {
        const double y = nb[0] * x + nb[1] * x1 - na[1] * y1;
        EXPECT_NEAR(fir(b)->iir(x), y, 1e-9);
        x1 = x;
        y1 = y;
    }
}

TEST(FirFilter, IirOrderIsOneOrTwoAndAnOutOfRangeCutOffKeepsTheDesign) {
    PluginBench b(QStringLiteral("FIR/IIR Filter"));
    toIir(b);
    design(b, QStringLiteral("3"), QStringLiteral("100"));
    EXPECT_EQ(fir(b)->getOrder(), 2);
    EXPECT_EQ(fir(b)->orderEdit()->text(), QStringLiteral("2"));
    // These are the second-order Butterworth formulas after the bilinear transform, with the
    // cut-off at 0.1 of the sample rate: k is about 0.325, f 3.078 and h 14.82, so the middle
    // numerator term is about 0.135 and the last denominator term about 0.413.
    const double k = std::tan(3.141592654 * 0.1), f = 1 / k;
    const double g = f * std::sqrt(2.0), h = f * f + g + 1;
    EXPECT_NEAR(fir(b)->iirNumerator()[1], 2 / h, 1e-9);
    EXPECT_NEAR(fir(b)->iirDenominator()[2], (f * f + 1 - g) / h, 1e-9);
    design(b, QStringLiteral("0"), QStringLiteral("100"));
    EXPECT_EQ(fir(b)->getOrder(), 1);
    Dialogs d{QString()};
    // The IIR cut-off must lie strictly between 0 and half the sample rate, so 500 kHz itself is
    // refused at 1 MHz. Zero is refused too, although the FIR design takes it as a moving mean.
    for (const char* kHz : {"500", "0", "-20", "x"}) {
        SCOPED_TRACE(kHz);
        const double b0 = fir(b)->iirNumerator()[0];
        fir(b)->cutoffEdit()->setText(QString::fromLatin1(kHz));
        fir(b)->calcButton()->click();
        // The comparison is exact because a refused cut-off must leave the coefficients untouched,
        // not compute them anew.
        EXPECT_EQ(fir(b)->iirNumerator()[0], b0);
        EXPECT_EQ(d.messages.last(),
                  QStringLiteral("FIR/IIR Filter: Cut-off frequency out of range"));
    }
}

TEST(FirFilter, AmplitudePlotInDecibelsReplacesTheDataAndSwitchingToIirEndsIt) {
    PluginBench b(QStringLiteral("FIR/IIR Filter"));
    // Order and unit are set as if from upstream, so that the end of the plot has values to
    // restore.
    b->setDataOrder(GPlugin::ForBack);
    b->setDataUnitVal(0x280);
    design(b, QStringLiteral("1"), QStringLiteral("0"));
    b.clearOutput();
    fir(b)->plotBox()->setChecked(true);
    EXPECT_EQ(b.log.mid(0, 8),
              (QStringList{"out: setDataOrder 0", "out: setDataEncoding 0",
                           "out: setDataRangeX 400", "out: setDataPhysX 1000000",
                           "out: setDataOffsetX 500000", "out: setDataPhysVal 1000",
                           "out: setDataUnitX 896", "out: setDataUnitVal 2944"}));
    ASSERT_EQ(b.blocks(), QStringList{"400@0"});
    const std::vector<int>& a = b.rec->blocks.at(0).words;
    EXPECT_EQ(a[0], 0);
    // The 400 points run from 0 to the full sample rate, so point 133 lies at 133 / 399 = 1/3 of
    // it. Values are in thousandths of a decibel, cut off toward zero: -6020.6 becomes -6020.
    EXPECT_EQ(a[133], -6020);  // |cos(pi / 3)| = 0.5: 20 log10 0.5 = -6.02 dB
    // While the plot is shown, incoming data send no block, or they would overwrite the curve.
    b.feed({1, 2}, 0);
    EXPECT_EQ(b.blocks().size(), 1);
    b.clearOutput();
    toIir(b);
    EXPECT_FALSE(fir(b)->plotBox()->isChecked());
    EXPECT_FALSE(fir(b)->plotBox()->isEnabled());
    EXPECT_FALSE(fir(b)->windowBox()->isEnabled());
    // Only the metadata that came from upstream go back.
    EXPECT_EQ(b.log, (QStringList{"out: setDataOrder 4", "out: setDataPhysX 1000",
                                  "out: setDataUnitVal 640"}));
    // The plot had taken the place of the data, so the last frame is asked for once more to bring
    // them back.
    EXPECT_EQ(b.host.replayRequests, 1);
}

TEST(FirFilter, ReadingCoefficientFiles) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        int type;
        QByteArray text;
        const char* message;
        int order;  // -1: unchanged
    };
    QByteArray many;
    for (int i = 0; i < 4097; ++i) many += "0.001\n";
    // A FIR file of n numbers gives order n - 1; blank lines, words, nan and inf are skipped and
    // not counted. An IIR file holds the numerator and then the denominator in equal halves, so
    // its count must be even: four numbers give order 1. A refused file leaves the design alone.
    const Case cases[] = {
        {"mean.fir", 0, "0.25\n0.25\n0.25\n0.25\n", "4 coefficents read successfully", 3},
        {"word.fir", 0, "taps\n0.1\n0.2\n\n0.3\n0.4\n0.5\n", "5 coefficents read successfully", 4},
        {"nan.fir", 0, "nan\n1\ninf\n", "1 coefficents read successfully", 0},
        {"many.fir", 0, many,
         "Filter coefficients in File exeeding limit, 4097 coefficents in file !!!", -1},
        {"odd.iir", 1, "1\n2\n3\n4\n5\n6\n7\n",
         "Number of filter coefficients in file is odd, 7 coefficents in file !!!", -1},
        {"zero.iir", 1, "0.5\n0.5\n0\n0.1\n", "First denominator coefficient is 0 in file %1", -1},
        {"scaled.iir", 1, "1\n1\n2\n1\n", "4 coefficents read successfully", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.text);
        f.close();
        PluginBench b(QStringLiteral("FIR/IIR Filter"));
        if (c.type == 1) toIir(b);
        design(b, QStringLiteral("2"), QStringLiteral("100"));
        const int before = fir(b)->getOrder();
        // The count is taken after the design, so only requests made by the read itself are
        // compared.
        const int replays = b.host.replayRequests;
        Dialogs d(path);
        fir(b)->readCoeff();
        // Only one of the messages has a %1; for the others arg() returns the text unchanged.
        EXPECT_EQ(d.messages, QStringList{QStringLiteral("File read: ") +
                                          QString::fromLatin1(c.message).arg(path)});
        EXPECT_EQ(d.filters, QStringList{c.type == 0 ? QStringLiteral("FIR coefficents (*.fir)")
                                                     : QStringLiteral("IIR coefficents (*.iir)")});
        EXPECT_EQ(fir(b)->getOrder(), c.order < 0 ? before : c.order);
        EXPECT_EQ(b.host.replayRequests, replays + (c.order < 0 ? 0 : 1));
        if (c.order >= 0) {
            // The coefficients no longer come from a typed order, so the edit is emptied.
            EXPECT_TRUE(fir(b)->orderEdit()->text().isEmpty());
        }
        if (QLatin1String(c.name) == QLatin1String("word.fir")) {
            EXPECT_DOUBLE_EQ(fir(b)->firCoefficients()[0], 0.1);
            EXPECT_DOUBLE_EQ(fir(b)->firCoefficients()[4], 0.5);
        }
        if (QLatin1String(c.name) == QLatin1String("scaled.iir")) {
            // All coefficients are divided by the first denominator one: 1, 1 and 2, 1 become 0.5,
            // 0.5 and 1, 0.5. This is also why a first denominator of 0 is refused.
            EXPECT_DOUBLE_EQ(fir(b)->iirNumerator()[0], 0.5);
            EXPECT_DOUBLE_EQ(fir(b)->iirDenominator()[0], 1);
            EXPECT_DOUBLE_EQ(fir(b)->iirDenominator()[1], 0.5);
        }
    }
}

TEST(FirFilter, ACancelledOrFailedReadChangesNothing) {
    QTemporaryDir dir;
    const QString sparse = dir.filePath(QStringLiteral("huge.fir"));
    {
        QFile f(sparse);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The LL suffix is needed, as 5 << 30 does not fit an int. The size is beyond 32 bits as
        // well, so a check on a narrowed size could miss it.
        ASSERT_TRUE(f.resize(5LL << 30));  // a hole of 5 GiB, no data on disc
    }
    const QString missing = dir.filePath(QStringLiteral("none.fir"));
    const struct {
        QString path;
        QString message;
    } cases[] = {{QString(), QString()},
                 {missing, QStringLiteral("File read: Can't open file ") + missing},
                 {sparse, QStringLiteral("File read: File too large: ") + sparse}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        PluginBench b(QStringLiteral("FIR/IIR Filter"));
        design(b, QStringLiteral("3"), QStringLiteral("0"));
        Dialogs d(c.path);
        fir(b)->readCoeff();
        EXPECT_EQ(d.messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(fir(b)->getOrder(), 3);
        EXPECT_EQ(fir(b)->orderEdit()->text(), QStringLiteral("3"));
        // The last of the four moving-mean weights is still 0.25, so the design from before the
        // read is in use.
        EXPECT_DOUBLE_EQ(fir(b)->firCoefficients()[3], 0.25);
        EXPECT_EQ(b.host.replayRequests, 0);
    }
}

TEST(FirFilter, WrittenFilesReadBackAndAFailedWriteIsShown) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lp.iir"));
    PluginBench b(QStringLiteral("FIR/IIR Filter"));
    toIir(b);
    design(b, QStringLiteral("1"), QStringLiteral("250"));
    {
        // The block ends this responder before the second one, with another path, is made below.
        Dialogs d(path);
        fir(b)->writeCoeff();
        EXPECT_TRUE(d.messages.isEmpty());
        EXPECT_EQ(d.filters, QStringList{QStringLiteral("iir coefficents (*.iir)")});
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The parsed numbers are compared for equality, so the file must carry enough digits to
    // restore each double exactly.
    const QByteArray text = f.readAll();
    // Numerator, then denominator, each coefficient exactly as the filter holds it.
    EXPECT_EQ(firfile::parse(text),
              (std::vector<double>{fir(b)->iirNumerator()[0], fir(b)->iirNumerator()[1],
                                   fir(b)->iirDenominator()[0], fir(b)->iirDenominator()[1]}));
    EXPECT_NEAR(fir(b)->iirNumerator()[0], 0.5, 1e-9);

    // The parent folders do not exist, so the file cannot be created and the write must report it.
    const QString bad = dir.filePath(QStringLiteral("no/such/folder/lp.iir"));
    Dialogs d(bad);
    fir(b)->writeCoeff();
    EXPECT_EQ(d.messages, QStringList{QStringLiteral("File write: Can't write file ") + bad});
}

}  // namespace
