/*
 * Compares each firmware file with the version its device reports and shows the result on one tab
 * per device. A dataInquired signal makes the comparator recompute its records in place.
 * Separately, includesChanged starts a short timer whose timeout builds the missing pages and
 * refills the existing ones from those records. Flash status, log text and console output bypass
 * the comparator and reach the labels straight from device signals. File index i means the same
 * file in the comparator, the page lines and the device's status query.
 */
#include "flash/tool/statuspages.h"

#include <QGridLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimer>

#include "flash/tool/devicelistgui.h"
#include "flash/tool/flashdevice.h"
#include "util/qthelpers.h"

// Keeps references to the device and the list, and each record points at an element of that list,
// so both must outlive the comparator and the elements must stay where they are. The first
// comparison is made here without emitting infoChanged.
FirmwareComparator::FirmwareComparator(const FlashDevice& device, const QList<FirmwareFile>& files,
                                       QObject* parent)
    : QObject(parent), _device(device), _files(files) {
    connect(&device, &FlashDevice::dataInquired, this, &FirmwareComparator::update,
            Qt::UniqueConnection);
    for (int i = 0; i < files.size(); ++i) {
        const QString v = deviceVersion(i);
        _comparisons.append(new _FirmwareCompare{files[i].compareVersion(v), &files[i], v});
    }
}

FirmwareComparator::~FirmwareComparator() {
    qDeleteAll(_comparisons);
}

// A device that has reported fewer properties than there are files yields an empty string for the
// rest, which the page shows as "n/a". The index must not be negative.
QString FirmwareComparator::deviceVersion(int index) const {
    const QVector<FlashDevice::FileProperty>& p = _device.getPropertyArray();
    return index < p.size() ? p[index].deviceVersion : QString();
}

// Rewrites the existing records rather than replacing them, so pointers from getComparison stay
// valid and see the new values.
void FirmwareComparator::update() {
    for (int i = 0; i < _comparisons.size() && i < _files.size(); ++i) {
        _comparisons[i]->deviceVersion = deviceVersion(i);
        _comparisons[i]->relation = _files[i].compareVersion(_comparisons[i]->deviceVersion);
    }
    emit infoChanged();
}

FirmwareFile::AgeRelation FirmwareComparator::overallOf(
    const QVector<FirmwareFile::AgeRelation>& relations) {
    FirmwareFile::AgeRelation overall = FirmwareFile::Unknown;
    for (FirmwareFile::AgeRelation r : relations) {
        // Nothing outranks Newer, so the scan can stop here. Older may still be overtaken by a
        // later Newer: {Equal, Older, Equal} ends as Older, {Older, Newer} as Newer.
        if (r == FirmwareFile::Newer) return FirmwareFile::Newer;
        if (r == FirmwareFile::Older) overall = FirmwareFile::Older;
        if (r == FirmwareFile::Equal && overall == FirmwareFile::Unknown)
            overall = FirmwareFile::Equal;
    }
    return overall;
}

FirmwareFile::AgeRelation FirmwareComparator::getOverallRelation() const {
    QVector<FirmwareFile::AgeRelation> relations;
    for (const _FirmwareCompare* c : _comparisons) relations.append(c->relation);
    return overallOf(relations);
}

// The record remains owned by the comparator; an index out of range gives null, which callers have
// to check.
const FirmwareComparator::_FirmwareCompare* FirmwareComparator::getComparison(int index) const {
    if (index < 0 || index >= _comparisons.size()) return nullptr;
    return _comparisons[index];
}

// The relation describes the file, while the words describe the device: an Older file means the
// device holds something "newer!", a Newer file means the device is "outdated".
void FirmwareComparator::setAgeRelText(FirmwareFile::AgeRelation relation, QString prefix,
                                       QLabel* label) {
    QString word = QStringLiteral("unknown");
    // Set on every call, because the same label is reused and would otherwise stay red after an
    // earlier "newer!".
    QColor colour = Qt::black;
    switch (relation) {
        case FirmwareFile::Equal:
            word = QStringLiteral("up to date");
            break;
        case FirmwareFile::Older:
            word = QStringLiteral("newer!");
            colour = Qt::red;
            break;
        case FirmwareFile::Newer:
            word = QStringLiteral("outdated");
            break;
        default:
            break;
    }
    label->setText(prefix + word);
    qth_setWidgetColor(label, colour, true);
}

ConsoleWindow::ConsoleWindow(QWidget* parent) : QWidget(parent), _text(new QPlainTextEdit(this)) {
    setStyleSheet(QStringLiteral("QWidget{background-color: #111111;}"));
    auto* layout = new QStackedLayout(this);
    layout->addWidget(_text);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                   Qt::LinksAccessibleByKeyboard);
    // Beyond this many blocks the document drops its oldest ones, which bounds the memory of a
    // long session.
    _text->setMaximumBlockCount(20000);
    _text->setStyleSheet(
        QStringLiteral("QPlainTextEdit {background-color: #111111; color: #ffffff;}"));
}

void ConsoleWindow::onMessage(const QString& message) {
    QScrollBar* bar = _text->verticalScrollBar();
    // Has to be read before the insertion, which can raise the maximum. The view follows new
    // output only if it was already at the bottom, so a reader who scrolled up is not pulled away.
    const bool atEnd = bar->value() == bar->maximum();
    // A cursor of its own leaves the user's selection in the widget alone. The text goes in as it
    // comes, without an added line break.
    QTextCursor cursor(_text->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(message);
    if (atEnd) bar->setValue(bar->maximum());
}

StatusInformation::StatusInformation(const DeviceListGui* devices,
                                     const FlashablesListGui* firmware, QWidget* parent)
    : QWidget(parent),
      _devices(devices),
      _firmware(firmware),
      _tabs(new QTabWidget),
      _refresh(new QTimer(this)) {
    auto* stack = new QStackedLayout(this);
    stack->addWidget(_tabs);
    _tabs->show();
    _refresh->setSingleShot(true);
    connect(_refresh, &QTimer::timeout, this, &StatusInformation::updateDeviceList);
}

StatusInformation::~StatusInformation() {
    // Only the entry structs are freed here; their labels are children of the pages and go with
    // them.
    for (QList<_Entry*>& lines : _pages) qDeleteAll(lines);
}

void StatusInformation::includesChanged() {
    // A running timer is not restarted, so a steady stream of changes cannot postpone the refresh:
    // calls at 0, 40 and 90 ms give one update at about 100 ms.
    if (!_refresh->isActive()) _refresh->start(100);
}

void StatusInformation::updateDeviceList() {
    for (const DeviceGui* row : _devices->getDeviceList()) buildPage(row);
}

void StatusInformation::buildPage(const DeviceGui* row) {
    const FirmwareComparator* comparator = row->getFirmwareComperator();
    const int n = comparator->getFirmwareCount();
    QList<_Entry*>& lines = _pages[row];
    // A row seen for the first time has an empty list here, so the connections and widgets below
    // are made once per row. With no firmware files the sizes match at 0 and no tab is added.
    if (lines.size() == n) {
        updatePage(row);
        return;
    }
    const FlashDevice* device = &row->getDeviceHandle();
    connect(device, &FlashDevice::progress, this, &StatusInformation::updateProgress);
    connect(device, &FlashDevice::dspStateChanged, this, &StatusInformation::updateProgress);
    auto* page = new QWidget(this);
    _tabs->addTab(page, row->getLabel());
    auto* grid = new QGridLayout(page);
    for (int i = 0; i < n; ++i) {
        auto label = [page] {
            auto* l = new QLabel(page);
            l->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
            return l;
        };
        auto* e = new _Entry{label(), label(), label(), label()};
        grid->addWidget(e->name, i, 1, Qt::AlignLeft);
        grid->addWidget(e->deviceVersion, i, 2, Qt::AlignLeft);
        grid->addWidget(e->verdict, i, 3, Qt::AlignRight);
        grid->addWidget(e->fileStatus, i, 4, Qt::AlignRight);
        lines.append(e);
    }
    auto* console = new ConsoleWindow(page);
    console->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    connect(device, &FlashDevice::loggerString, console, &ConsoleWindow::onMessage);
    auto* log = new QLabel(page);
    _logLabels.insert(device, log);
    connect(device, &FlashDevice::expansionLog, this, &StatusInformation::onExpansionLogs);
    // With three files the lines take rows 0 to 2, the log row 3 and the console row 4, the latter
    // two across all five columns. The console's large row stretch gives it nearly all spare
    // height.
    grid->addWidget(log, n, 0, 1, 5);
    grid->addWidget(console, n + 1, 0, 1, 5);
    grid->setColumnStretch(1, 20);
    grid->setColumnStretch(2, 20);
    grid->setColumnStretch(3, 10);
    grid->setColumnStretch(4, 5);
    grid->setRowStretch(n + 1, 1000);
    updatePage(row);
}

void StatusInformation::updatePage(const DeviceGui* row) {
    const QList<_Entry*> lines = _pages.value(row);
    const FirmwareComparator* comparator = row->getFirmwareComperator();
    for (int i = 0; i < lines.size(); ++i) {
        const FirmwareComparator::_FirmwareCompare* c = comparator->getComparison(i);
        if (!c) continue;
        lines[i]->name->setText(c->file->fileName);
        lines[i]->deviceVersion->setText(c->deviceVersion.isEmpty() ? QStringLiteral("n/a")
                                                                    : c->deviceVersion);
        FirmwareComparator::setAgeRelText(c->relation, QString(), lines[i]->verdict);
    }
}

// The signal's sender is not consulted: progress on one device refreshes the status labels of
// every page.
void StatusInformation::updateProgress() {
    for (auto it = _pages.cbegin(); it != _pages.cend(); ++it) {
        const FlashDevice& device = it.key()->getDeviceHandle();
        for (int i = 0; i < it.value().size(); ++i)
            it.value()[i]->fileStatus->setText(device.getFlashFileStatus(i));
    }
}

void StatusInformation::onExpansionLogs(QString text) {
    // Finds the label by the emitting device, so this works only as a slot; called directly,
    // sender() is null and nothing is shown.
    QLabel* label = _logLabels.value(sender());
    if (label) label->setText(text);
}
