/*
 * Finds and edits the dividers R, N and K that make an output frequency out of a 4 GHz reference.
 * A desired frequency goes through the search in Params, which fills the expert fields; a change
 * of an expert field goes the other way and recomputes the frequency shown. Both ways end in
 * sendParams, which sends only values that differ from those last sent. Two flags keep the paths
 * apart: updating holds back onDivChange while several fields are being set, and receiving stops
 * values from being sent while they are set by the server or by the search.
 */
#include "client/instruments/pllctl.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cmath>

#include "util/led.h"
#include "util/qthelpers.h"
#include "util/unitedit.h"

namespace {

constexpr double kReference = 4e9;
constexpr int kMaxR = 16383;
// The search accepts n below this, so that the next whole number, which it tries too, is at most
// this value.
constexpr double kMaxN = 1048574;

// Divided in this order, a tie between triples of the same ratio keeps the one
// found first (123456789 Hz gives R 5, N 162, K 5, not R 9, N 1458, K 1).
double outputFrequency(double r, double k, double n) {
    // 0.2 * k is the divider over the multiplier of the expert group: K 5 gives 1 / 1, K 10 gives
    // 2 / 1, K 1 gives 1 / 5 and K 2 gives 2 / 5.
    return kReference * r / (0.2 * k) / n;
}

// Widens an edit so that the widest text it can show fits whole: a sign and
// digits significant digits, a decimal point unless integer, and prefix and unit.
void fitWidestText(UnitEdit* edit, int digits, bool integer, const QString& unit) {
    // Nine digits with "Hz" give "-888.888888 MHz"; seven digits as an integer with a blank unit
    // give "-8888888".
    QString widest = QStringLiteral("-") + QString(digits, QLatin1Char('8'));
    if (!integer) widest.insert(4, QLatin1Char('.'));
    if (!unit.trimmed().isEmpty()) widest += QStringLiteral(" M") + unit;
    edit->setMinimumWidth(qth_fieldWidthFor(edit, widest));
}

}  // namespace

// ---- the divider search ----

const int Params::ka[4] = {5, 10, 1, 2};

Params::Params(double f) {
    // Starting from f itself, only a candidate with an error below f counts. For 0, a negative
    // number or NaN there is none, so valid is not set; onFreqChange relies on this for unreadable
    // input.
    double best = f;
    for (int k : ka)
        for (int r = 1; r <= kMaxR; ++r) {
            // The output formula solved for N. For 100 MHz, K 5 and R 1 it gives about 40, and N
            // 40 then hits the frequency exactly.
            const double n = r / (f * k) * 5 * kReference;
            if (!(n < kMaxN)) continue;  // NaN and infinity too
            // The exact n lies between these two whole numbers, and rounding in the division can
            // put it just below the right one. For n under 1 the lower is 0, which cannot divide
            // and is passed over.
            for (double candidate : {std::trunc(n), std::trunc(n + 1)}) {
                if (candidate < 1) continue;
                const double error = std::fabs(outputFrequency(r, k, candidate) - f);
                if (error < best) {
                    R = r;
                    N = static_cast<int>(candidate);
                    K = k;
                    valid = true;
                    best = error;
                }
            }
        }
}

double Params::fin() const {
    // The formula the search measured its error with, so the difference shown is the error it
    // settled on.
    return outputFrequency(R, K, N);
}

// ---- the control ----

PllCtl::PllCtl(QWidget* parent, bool lockLedShown, int spacing) : Control(parent, QString()) {
    widget = new QWidget(parent);
    auto* best = new QGroupBox(QStringLiteral("Best Effort"), widget);
    auto* expert = new QGroupBox(QStringLiteral("Expert Settings"), widget);
    lockLabel = new QLabel(QStringLiteral("Locked"), widget);
    lockLed = new Led(widget);

    const auto makeEdit = [](QGroupBox* group) {
        return new UnitEdit(group, UnitEdit::InputPfShown, nullptr, true, QString());
    };
    rEdit = makeEdit(expert);
    nEdit = makeEdit(expert);
    extClockEdit = makeEdit(expert);
    desiredEdit = makeEdit(best);
    obtainedEdit = makeEdit(best);
    differenceEdit = makeEdit(best);
    multiplierBox = new QComboBox(expert);
    dividerBox = new QComboBox(expert);

    rEdit->configure(QStringLiteral(" "), 'X', 1, 0, 1, kMaxR, false);
    rEdit->setResolution(7);
    nEdit->configure(QStringLiteral(" "), 'X', 1, 0, 40, 300751, false);
    nEdit->setResolution(7);
    extClockEdit->configure(QStringLiteral("Hz"), ' ', 1, 0, 10000, 500000000, false);
    extClockEdit->setResolution(9);
    desiredEdit->configure(QStringLiteral("Hz"), ' ', 1, 0, 10000, 500000000, false);
    desiredEdit->setResolution(9);
    obtainedEdit->configure(QStringLiteral("Hz"), ' ', 1, 0, 10000, 500000000, false);
    obtainedEdit->setResolution(9);
    differenceEdit->configure(QStringLiteral("Hz"), ' ', 1e-6, 0, 10000, 500000000, false);
    fitWidestText(rEdit, 7, true, QStringLiteral(" "));
    fitWidestText(nEdit, 7, true, QStringLiteral(" "));
    for (UnitEdit* frequency : {extClockEdit, desiredEdit, obtainedEdit})
        fitWidestText(frequency, 9, false, QStringLiteral("Hz"));
    fitWidestText(differenceEdit, 4, false, QStringLiteral("Hz"));
    // These three only show results; the user changes the frequency through desiredEdit or the
    // dividers.
    for (UnitEdit* shown : {extClockEdit, obtainedEdit, differenceEdit}) shown->setEnabled(false);
    // getK and setK work with the indexes, not the texts, so the order of the entries in both
    // boxes matters.
    multiplierBox->addItem(QIcon(), QStringLiteral("1"));
    multiplierBox->addItem(QIcon(), QStringLiteral("5"));
    dividerBox->addItem(QIcon(), QStringLiteral("1"));
    dividerBox->addItem(QIcon(), QStringLiteral("2"));

    auto* top = new QGridLayout(widget);
    qth_setLayoutParams(top, 0, spacing);
    top->addWidget(best, 0, 0, 1, 10);
    top->addWidget(expert, 2, 0, 1, 10);
    top->addWidget(lockLabel, 4, 8);
    top->addWidget(lockLed, 4, 9);
    top->setRowStretch(0, 1);
    top->setRowStretch(2, 1);
    // The empty rows 1 and 3 take nearly all spare height, which keeps the groups compact and
    // apart.
    top->setRowStretch(1, 1000);
    top->setRowStretch(3, 1000);
    top->setRowMinimumHeight(1, 30);
    top->setRowMinimumHeight(3, 30);

    auto* bestGrid = new QGridLayout(best);
    qth_setLayoutParams(bestGrid, 6, spacing);
    bestGrid->addWidget(new QLabel(QStringLiteral("Desired Frequency"), best), 0, 0);
    bestGrid->addWidget(new QLabel(QStringLiteral("Obtained Frequency"), best), 0, 1);
    bestGrid->addWidget(new QLabel(QStringLiteral("Difference"), best), 0, 2);
    bestGrid->addWidget(desiredEdit, 1, 0);
    bestGrid->addWidget(obtainedEdit, 1, 1);
    bestGrid->addWidget(differenceEdit, 1, 2);

    // Row 1 reads as the formula: output = 4GHz * R / N * M / D.
    auto* expertGrid = new QGridLayout(expert);
    qth_setLayoutParams(expertGrid, 6, spacing);
    expertGrid->addWidget(new QLabel(QStringLiteral("Ext. Clock Freq."), expert), 0, 0);
    expertGrid->addWidget(new QLabel(QStringLiteral("R (1...16383)"), expert), 0, 2);
    expertGrid->addWidget(new QLabel(QStringLiteral("N (40...300751)"), expert), 0, 4);
    expertGrid->addWidget(extClockEdit, 1, 0);
    expertGrid->addWidget(new QLabel(QStringLiteral(" = 4GHz * "), expert), 1, 1);
    expertGrid->addWidget(rEdit, 1, 2);
    expertGrid->addWidget(new QLabel(QStringLiteral(" / "), expert), 1, 3);
    expertGrid->addWidget(nEdit, 1, 4);
    expertGrid->addWidget(new QLabel(QStringLiteral(" * "), expert), 1, 5);
    expertGrid->addWidget(multiplierBox, 1, 6);
    expertGrid->addWidget(new QLabel(QStringLiteral(" / "), expert), 1, 7);
    expertGrid->addWidget(dividerBox, 1, 8);

    lockLabel->setVisible(lockLedShown);
    lockLed->setVisible(lockLedShown);

    // Connected after the boxes are filled: adding the first entry changes the current index,
    // which would otherwise run onDivChange during construction.
    connect(rEdit, &UnitEdit::changed, this, &PllCtl::onDivChange);
    connect(nEdit, &UnitEdit::changed, this, &PllCtl::onDivChange);
    connect(multiplierBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PllCtl::onDivChange);
    connect(dividerBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PllCtl::onDivChange);
    connect(desiredEdit, &UnitEdit::changed, this, &PllCtl::onFreqChange);
    connect(this, &Control::ackdx, this, &PllCtl::special);
}

PllCtl::~PllCtl() = default;

int PllCtl::getK() const {
    // The second factor is an integer division: multiplier index 0 gives 5 / 1 = 5, index 1 gives
    // 5 / 5 = 1. The divider doubles it, so the results are 5, 10, 1 and 2.
    return (dividerBox->currentIndex() + 1) * (5 / (4 * multiplierBox->currentIndex() + 1));
}

void PllCtl::setK(int k) {
    // The inverse of getK for 1, 2, 5 and 10. Another value lands on one of these: 3 selects the
    // entries for 5.
    multiplierBox->setCurrentIndex(k <= 2 ? 1 : 0);
    dividerBox->setCurrentIndex(k % 2 == 0 ? 1 : 0);
}

void PllCtl::showExpertFrequency() {
    const Int64 n = nEdit->getValue();
    const double f = n > 0 ? outputFrequency(static_cast<double>(rEdit->getValue()), getK(),
                                             static_cast<double>(n))
                           : 0;
    // A divider of 0 (as the server may report) gives no frequency to show.
    if (n > 0 && std::isfinite(f)) {
        extClockEdit->setNumber(f);
        obtainedEdit->setNumber(f);
    } else {
        extClockEdit->clear();
        obtainedEdit->clear();
    }
    // The frequency now follows from the dividers, so an earlier wish and its difference no longer
    // belong to it.
    desiredEdit->clear();
    differenceEdit->clear();
}

void PllCtl::onDivChange() {
    if (updating) return;
    showExpertFrequency();
    sendParams();
}

void PllCtl::onFreqChange() {
    bool ok = false;
    const double wanted = desiredEdit->getNumber(&ok);
    // Unreadable input is searched as 0, which finds no dividers and takes the same way out as a
    // frequency that cannot be reached.
    const Params p(ok ? wanted : 0.0);
    if (!p.valid) {
        desiredEdit->setInvalid(true);
        differenceEdit->clear();
        return;
    }
    receiving = true;
    // Without this, setK alone could run onDivChange with half of the new dividers in place, and
    // that would clear the desired frequency.
    updating = true;
    const double obtained = p.fin();
    extClockEdit->setNumber(obtained);
    obtainedEdit->setNumber(obtained);
    differenceEdit->setNumber(wanted - obtained);
    nEdit->setValue(p.N);
    rEdit->setValue(p.R);
    setK(p.K);
    receiving = false;
    updating = false;
    // Only after receiving is cleared, or nothing would go out. The obtained frequency has to be
    // set by now, because sendParams reads it back from its field.
    sendParams();
}

void PllCtl::sendParams() {
    if (receiving) return;
    const int n = static_cast<int>(nEdit->getValue());
    const int r = static_cast<int>(rEdit->getValue());
    const int k = getK();
    if (n != lastN) {
        setSlot(QStringLiteral("DivN"), n);
        lastN = n;
    }
    if (r != lastR) {
        setSlot(QStringLiteral("DivR"), r);
        lastR = r;
    }
    if (k != lastK) {
        setSlot(QStringLiteral("DivK"), k);
        lastK = k;
    }
    // Nothing shown (no divider yet): no frequency to send.
    bool shown = false;
    const double obtained = obtainedEdit->getNumber(&shown);
    if (!shown || !std::isfinite(obtained)) return;
    // Beyond 32 bits only when R and N are set far outside the output's range.
    const double t = std::trunc(obtained);
    const int freq = t >= double(INT_MAX) ? INT_MAX : t <= double(INT_MIN) ? INT_MIN : int(t);
    if (freq != lastFreq) {
        setSlot(QStringLiteral("Freq"), freq);
        lastFreq = freq;
    }
}

void PllCtl::special(const QString& name, int value) {
    // Setting a field can run onDivChange, and the flag keeps sendParams from returning the
    // server's own value to it.
    receiving = true;
    if (name == QLatin1String("DivN") || name == QLatin1String("DivR")) {
        UnitEdit* edit = name == QLatin1String("DivN") ? nEdit : rEdit;
        // A value equal to the one shown is passed over. Otherwise the report of dividers just
        // found by the search would clear the desired frequency and the difference.
        if (edit->getValue() != value) {
            edit->setValue(value);
            if (!updating) showExpertFrequency();
        }
    } else if (name == QLatin1String("DivK")) {
        if (getK() != value) {
            setK(value);
            if (!updating) showExpertFrequency();
        }
    } else if (name == QLatin1String("Locked")) {
        lockLed->setGreen(value != 0);
    }
    receiving = false;
}
