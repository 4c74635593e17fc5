// The ASCII debug-stream decoder of the collection and its list dialog.
#include "display/filters/asciifilter.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>

#include "display/filters/ugfilter.h"
#include "util/led.h"
#include "util/qthelpers.h"

namespace {

// The index is the kind: text() and createString() print from this table and parse() turns a
// keyword back into its position. The order therefore has to agree with the dialog's enumerators
// and with the first index of lists.
const char* const KEYWORDS[AsciiFilterDialog::Kinds] = {"PSET", "CSET", "PGET", "INFO"};

}  // namespace

// --------------------------------------------------------- AsciiFilterDialog

AsciiFilterDialog::AsciiFilterDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* grid = new QGridLayout(this);
    qth_setLayoutParams(grid, 12, 8);
    grid->setRowMinimumHeight(0, 25);
    grid->addWidget(new QLabel(tr("Max. Rate"), this), 0, 0, 1, 2);
    rate = new QSpinBox(this);
    rate->setRange(10, 10000);
    rate->setSingleStep(10);
    rate->setSuffix(tr("Hz"));
    rate->setToolTip(tr("Max. number of printed values per second.\nExcess will be discarded."));
    grid->addWidget(rate, 0, 2);
    led = new Led(this);
    led->setToolTip(tr("Excess data have been discarded."));
    grid->addWidget(led, 0, 3, Qt::AlignRight);
    grid->addWidget(new QLabel(tr("Blacklist"), this), 1, 0, 1, 2);
    grid->addWidget(new QLabel(tr("Whitelist"), this), 1, 2);
    active = new QCheckBox(tr("Active"), this);
    grid->addWidget(active, 1, 3);
    const QString format =
        tr("Format: pset/pget/info pt,pi,pn,param or cset pt,pi,pc. Use -1 as wildcard");
    blackLine = new QLineEdit(this);
    blackLine->setToolTip(format);
    grid->addWidget(blackLine, 2, 0, 1, 2);
    whiteLine = new QLineEdit(this);
    whiteLine->setToolTip(format);
    grid->addWidget(whiteLine, 2, 2, 1, 2);
    blackList = new QListWidget(this);
    blackList->setToolTip(tr("Double click entry to remove"));
    grid->addWidget(blackList, 3, 0, 1, 2);
    whiteList = new QListWidget(this);
    whiteList->setToolTip(tr("Double click entry to remove"));
    grid->addWidget(whiteList, 3, 2, 1, 2);
    ledTimer = new QTimer(this);
    // One start gives one delayed look at the alarm; starting it again while it runs begins the
    // wait anew.
    ledTimer->setSingleShot(true);
    connect(ledTimer, &QTimer::timeout, this, &AsciiFilterDialog::switchLed);
    connect(active, &QCheckBox::toggled, this, &AsciiFilterDialog::andListActive);
    connect(blackLine, &QLineEdit::returnPressed, this, &AsciiFilterDialog::notListEntry);
    connect(whiteLine, &QLineEdit::returnPressed, this, &AsciiFilterDialog::andListEntry);
    connect(blackList, &QListWidget::itemDoubleClicked, this,
            &AsciiFilterDialog::notCondListClicked);
    connect(whiteList, &QListWidget::itemDoubleClicked, this,
            &AsciiFilterDialog::andCondListClicked);
}

// The result must stay readable by parse(), since a double click removes an entry by its displayed
// text: one space after the keyword and none around the commas. A CSET has no fourth field, so its
// param is not shown.
QString AsciiFilterDialog::text(int kind, const Record& r) {
    if (kind == Cset) return QStringLiteral("CSET %1,%2,%3").arg(r.pt).arg(r.pi).arg(r.pn);
    return QStringLiteral("%1 %2,%3,%4,%5")
        .arg(QLatin1String(KEYWORDS[kind]))
        .arg(r.pt)
        .arg(r.pi)
        .arg(r.pn)
        .arg(r.param);
}

// Splits at spaces first, then takes the fields from the second part alone: "pset 1,2,3,4" is
// accepted, while "pset 1, 2,3,4" fails because the part "1," has an empty second field. On
// failure *kind may be -1, so callers must test the result before they index with it.
bool AsciiFilterDialog::parse(const QString& entry, int* kind, Record* r) {
    const QStringList parts = entry.toUpper().split(QLatin1Char(' '));
    if (parts.size() < 2) return false;
    const QString& key = parts[0];
    *kind = -1;
    for (int k = 0; k < Kinds; ++k)
        if (key == QLatin1String(KEYWORDS[k])) *kind = k;
    const int fields = key == QLatin1String("CSET") ? 3 : 4;
    // A CSET fills three fields and leaves param at -1, the value createString() also gives its
    // CSET records, so the two can compare equal.
    int v[4] = {-1, -1, -1, -1};
    for (int i = 0; i < fields; ++i) {
        const QString section = parts[1].section(QLatin1Char(','), i, i);
        if (section.isEmpty()) return false;
        v[i] = section.toInt();
    }
    r->pt = v[0];
    r->pi = v[1];
    r->pn = v[2];
    r->param = v[3];
    return *kind >= 0;
}

// Index 0 of a kind's pair is the blacklist and index 1 the whitelist. A record already present is
// not added twice, and the widgets are then rebuilt from the lists, which shows the entry in the
// form of text() rather than as typed.
void AsciiFilterDialog::insertFilterItem(QString entry, bool black) {
    int kind = 0;
    Record r;
    if (!parse(entry, &kind, &r) || !lists) return;
    QList<Record>& list = lists[kind][black ? 0 : 1];
    if (!list.contains(r)) list.append(r);
    updateFilterList();
}

void AsciiFilterDialog::removeFilterItem(QString entry, bool black) {
    int kind = 0;
    Record r;
    if (!parse(entry, &kind, &r) || !lists) return;
    lists[kind][black ? 0 : 1].removeOne(r);
    updateFilterList();
}

// The widgets only mirror the lists. They are cleared before the null test, so a dialog without
// lists shows nothing.
void AsciiFilterDialog::updateFilterList() {
    blackList->clear();
    whiteList->clear();
    if (!lists) return;
    for (int k = 0; k < Kinds; ++k) {
        for (const Record& r : lists[k][1]) whiteList->addItem(text(k, r));
        for (const Record& r : lists[k][0]) blackList->addItem(text(k, r));
    }
}

void AsciiFilterDialog::notCondListClicked(QListWidgetItem* item) {
    // The text is taken out before the call because the rebuild at the end of removeFilterItem()
    // deletes the clicked item.
    if (item) removeFilterItem(item->text(), true);
}

void AsciiFilterDialog::andCondListClicked(QListWidgetItem* item) {
    if (item) removeFilterItem(item->text(), false);
}

void AsciiFilterDialog::andListActive(bool on) {
    if (master) master->setWhiteList(on);
}

void AsciiFilterDialog::notListEntry() {
    insertFilterItem(blackLine->text(), true);
}

void AsciiFilterDialog::andListEntry() {
    insertFilterItem(whiteLine->text(), false);
}

void AsciiFilterDialog::setOverflowAlarm(bool a) {
    // setData() reports the state with every block. Without this return, repeated "no overflow"
    // reports would keep restarting the timer, and the light would stay on while blocks arrive
    // faster than every 400 ms.
    if (a == alarm) return;
    alarm = a;
    // The light goes on at once but off only through the timer, so even a one-block overflow stays
    // visible for 400 ms.
    if (alarm && !lit) {
        led->setRed(true);
        lit = true;
    } else if (!alarm) {
        ledTimer->start(400);
    }
}

void AsciiFilterDialog::switchLed() {
    // If the alarm came back during the wait, alarm and lit are both true again and the light
    // stays on.
    if (alarm == lit) return;
    lit = alarm;
    led->setRed(lit);
}

// --------------------------------------------------------------- AsciiFilter

AsciiFilter::AsciiFilter(QWidget* parent, QString name)
    : GPlugin(parent, std::move(name), &ugfilter::asciiFilterType), buffer(99) {
    frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* layout = new QHBoxLayout(frame);
    qth_setLayoutParams(layout, 0, controlSpacing());
    button = new QPushButton(tr("Filter Params"), frame);
    layout->addWidget(button);
    acks = new QCheckBox(tr("Show Acks"), frame);
    layout->addWidget(acks);
    hexCheck = new QCheckBox(tr("Hex"), frame);
    layout->addWidget(hexCheck);
    diffCheck = new QCheckBox(tr("Diff"), frame);
    layout->addWidget(diffCheck);
    layout->addWidget(new QLabel(frame));
    layout->addStretch();
    connect(button, &QPushButton::clicked, this, &AsciiFilter::filterPressed);
    connect(acks, &QCheckBox::toggled, this, &AsciiFilter::showAcks);
    connect(hexCheck, &QCheckBox::toggled, this, &AsciiFilter::changeShowHex);
    connect(diffCheck, &QCheckBox::toggled, this, &AsciiFilter::filterDiff);
    // The first block may print a second's worth of lines at once.
    credit = static_cast<unsigned>(rate);
    // The first setData() reads the elapsed time, so the clock has to be running before any block
    // arrives.
    clock.start();
}

// The controls and any dialog opened from the frame are its children and go with it.
AsciiFilter::~AsciiFilter() {
    delete frame;
}

QWidget* AsciiFilter::getWidget() {
    return frame;
}

void AsciiFilter::init() {}

void AsciiFilter::showAcks(bool on) {
    showAck = on;
}
void AsciiFilter::changeShowHex(bool on) {
    hex = on;
}
void AsciiFilter::filterDiff(bool on) {
    diff = on;
}
void AsciiFilter::changeDataRate(int r) {
    // The rate is later cast to unsigned, so it must not be negative. At 0 the credit is capped at
    // 0 and nothing is printed.
    rate = std::max(r, 0);
}

void AsciiFilter::filterPressed() {
    dialog = new AsciiFilterDialog(frame);
    // The dialog edits the filter's own lists, so a change there applies to the next word checked
    // by passes().
    dialog->setLists(lists);
    dialog->updateFilterList();
    // Set before valueChanged is connected: the box limits the value to 10..10000, and filling it
    // must not write a limited value back into rate.
    dialog->rateBox()->setValue(rate);
    dialog->setMaster(this);
    dialog->activeBox()->setChecked(whiteList);
    connect(this, &AsciiFilter::dataOverflow, dialog.data(), &AsciiFilterDialog::setOverflowAlarm);
    connect(dialog->rateBox(), QOverload<int>::of(&QSpinBox::valueChanged), this,
            &AsciiFilter::changeDataRate);
    dialog->show();
}

// The blacklist wins over the whitelist. With the whitelist active, a kind whose whitelist is
// empty prints nothing.
bool AsciiFilter::passes(int kind, const AsciiFilterDialog::Record& r) const {
    if (lists[kind][0].contains(r)) return false;
    return !whiteList || lists[kind][1].contains(r);
}

// Bits 30..31 give the kind, 26..29 pt, 22..25 pi, 16..21 pn and 0..15 the value: 0x04850007
// becomes "PSET 1,2,5,7", and 0x04800007, with pn 0, becomes "CSET 1,2,7". An empty result means
// the word prints nothing.
QString AsciiFilter::createString(int word) {
    const unsigned w = static_cast<unsigned>(word);
    const int kind = static_cast<int>(w >> 30);
    AsciiFilterDialog::Record r;
    r.pt = static_cast<int>((w >> 26) & 0xF);
    r.pi = static_cast<int>((w >> 22) & 0xF);
    r.pn = static_cast<int>((w >> 16) & 0x3F);
    const int value = static_cast<int>(w & 0xFFFF);
    if (kind == 3) return QString();
    if (kind == 0 && r.pn == 0) {
        r.pn = value;  // a CSET's third field is its value
        r.param = -1;
        AsciiFilterDialog::Record& prev = last[AsciiFilterDialog::Cset];
        if (!passes(AsciiFilterDialog::Cset, r) || (value == 0 && !showAck)) return QString();
        if (diff && prev.pt == r.pt && prev.pi == r.pi && prev.pn == r.pn) return QString();
        prev = r;
        return QStringLiteral("CSET %1,%2,%3").arg(r.pt).arg(r.pi).arg(value);
    }
    if (r.pn == 0) return QString();
    r.param = value;
    const int k = kind == 0   ? AsciiFilterDialog::Pset
                  : kind == 1 ? AsciiFilterDialog::Pget
                              : AsciiFilterDialog::Info;
    if (!passes(k, r)) return QString();
    // Holds the last printed line of this kind, not one per parameter. With diff on, 1,2,5,7 twice
    // in a row prints once, but with 1,2,6,7 between them all three print. Rejected words leave it
    // unchanged.
    AsciiFilterDialog::Record& prev = last[k];
    if (diff && prev.pt == r.pt && prev.pi == r.pi && prev.pn == r.pn && prev.param == r.param)
        return QString();
    prev = r;
    const QString v =
        hex ? QStringLiteral("0x") + QString::number(value, 16) : QString::number(value);
    return QStringLiteral("%1 %2,%3,%4,")
               .arg(QLatin1String(KEYWORDS[k]))
               .arg(r.pt)
               .arg(r.pi)
               .arg(r.pn) +
           v;
}

void AsciiFilter::setData(const int* data, int count, int index) {
    // Lines earned since the last restart, rounded to nearest: 25 ms at 100 per second gives 3000
    // / 1000 = 3. The product is formed in 64 bits so a long pause cannot overflow it.
    const unsigned long long earned =
        (static_cast<unsigned long long>(clock.elapsed()) * static_cast<unsigned>(rate) + 500) /
        1000;
    // However long the pause, at most a second's worth waits to be printed: what a
    // block left over counts towards it.
    credit = static_cast<unsigned>(
        std::min<unsigned long long>(credit + earned, static_cast<unsigned>(rate)));
    // Judged before filtering, with every word counted as a possible line. An empty block reports
    // no overflow.
    emit dataOverflow(count > 0 && credit < static_cast<unsigned>(count));
    // With no credit the clock runs on, so short intervals add up. At 100 per second, 4 ms earns
    // 0, but 8 ms counted together earns 1; restarting every time would lose both.
    if (credit != 0) clock.restart();
    long long at = index;
    for (int i = 0; i < count && credit != 0; ++i) {
        const QString line = createString(data[i]);
        // Words that print nothing cost no credit. Once the credit is used up, the rest of the
        // block is dropped.
        if (line.isEmpty()) continue;
        const int n = line.size();
        if (n >= static_cast<int>(buffer.size())) buffer.resize(static_cast<size_t>(n) + 1);
        for (int c = 0; c < n; ++c) {
            const ushort code = line[c].unicode();
            buffer[static_cast<size_t>(c)] = code > 255 ? 0 : code;
        }
        // Each character goes out as one int. The qualified call reaches the base class instead of
        // this override, and at advances by characters so that successive lines join up; the cast
        // through unsigned lets the index wrap.
        GPlugin::setData(buffer.data(), n, static_cast<int>(static_cast<unsigned>(at)));
        at += n;
        --credit;
    }
}
