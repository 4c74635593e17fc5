/*
 * Builds the channel dialog's two sets of tabs and moves channel rows between pages as data groups
 * are acknowledged. A click on Add sends a new group for the lowest free record and presets its
 * controls. Once the record holds that group, onDGroupChange takes it off its old page and offers
 * it to all pages, and the page with the matching id accepts it. Pages read their records from the
 * one ChannelSupervisor and report rows added or removed back to it. The supervisor must exist
 * before the pages, because a page lays its first rows in its constructor.
 */
#include "client/channels/channelwidget.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "client/channels/channelsupervisor.h"
#include "client/channels/images/reset.xpm"
#include "client/controls/check.h"
#include "client/controls/combo.h"
#include "client/controls/editunit.h"
#include "client/panels/vstring.h"
#include "util/qthelpers.h"
#include "util/savable.h"

namespace {

// Grid rows of a page: the two header rows, then one row per channel.
constexpr int kFirstChannelRow = 2;

// A group that is not in the map: no formats, no properties.
const DataGroup& noGroup() {
    // Static because callers get a reference, which must stay valid after the call.
    static const DataGroup empty;
    return empty;
}

}  // namespace

// ---- ChannelWidget ----

ChannelWidget::ChannelWidget(int, const QMap<int, DataGroup>& groups, const VString* names,
                             ChannelSupervisor* supervisorIn, QWidget* parent)
    : QWidget(parent), dataGroups(groups), signalNames(names), supervisor(supervisorIn) {
    // Return in a name edit must neither add a channel nor close the dialog.
    defaultButton = new QPushButton(this);
    defaultButton->setDefault(true);
    defaultButton->setAutoDefault(true);
    defaultButton->hide();

    if (supervisor) supervisor->setOwner(this);

    upperTabs = new QTabWidget(this);
    lowerTabs = new QTabWidget(this);
    upperAdd = new QPushButton(tr("Add"), this);
    lowerAdd = new QPushButton(tr("Add"), this);
    closeButton = new QPushButton(tr("Close"), this);
    // Push buttons in a QDialog are auto-default and would take Return over from the hidden
    // default button when focused.
    for (QPushButton* b : {upperAdd, lowerAdd, closeButton}) b->setAutoDefault(false);
    upperAdd->setToolTip(tr("Add new channel to current data group."));
    lowerAdd->setToolTip(tr("Add new channel to current data group."));
    closeButton->setToolTip(tr("Close this dialog."));
    connect(upperAdd, &QPushButton::clicked, this, &ChannelWidget::addChannelRequestTop);
    connect(lowerAdd, &QPushButton::clicked, this, &ChannelWidget::addChannelRequestBot);
    connect(closeButton, &QPushButton::clicked, this, &ChannelWidget::quit);

    auto* grid = new QGridLayout(this);
    qth_setLayoutParams(grid, 10, 5);
    grid->addWidget(upperTabs, 0, 0, 1, 3);
    grid->addWidget(upperAdd, 1, 0);
    grid->addWidget(lowerTabs, 2, 0, 1, 3);
    grid->addWidget(lowerAdd, 3, 0);
    grid->addWidget(closeButton, 3, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 100);
    grid->setColumnStretch(2, 1);

    if (signalNames) connect(signalNames, &VString::textChanged, this, &ChannelWidget::updateNames);

    // A QMap is walked in ascending key order, so the tabs are created in sequence order, not in
    // order of group id.
    const QMap<int, const DataGroup*> bySequence = DataGroup::sortGroupsBySequence(dataGroups);
    for (const DataGroup* g : bySequence) {
        QTabWidget* tabs = g->showStream ? lowerTabs : upperTabs;
        auto* page = new ChannelPage(*g, tabs);
        pages.insert(g->id, page);
        // Without a group 0 in the map neutralPage stays null; findFreeChannel then finds nothing
        // and both Add buttons stay disabled.
        if (g->id == 0) {
            ChannelPage::setNeutralDGroupId(0);
            neutralPage = page;
        }
        // A page without a tab is still a child of the tab widget and would be drawn over it if
        // not hidden. It stays in pages, so records can still move to it.
        if (g->hidePage)
            page->hide();
        else
            tabs->addTab(page, g->name);
    }
    updateTabVisibility();
    updateAddButtons();
}

void ChannelWidget::updateAddButtons() {
    const bool free = findFreeChannel() != nullptr;
    upperAdd->setEnabled(free);
    lowerAdd->setEnabled(free);
}

void ChannelWidget::updateTabVisibility() {
    upperTabs->setVisible(upperTabs->count() > 0);
    upperAdd->setVisible(upperTabs->count() > 0);
    lowerTabs->setVisible(lowerTabs->count() > 0);
    lowerAdd->setVisible(lowerTabs->count() > 0);
}

QTabWidget* ChannelWidget::tabsOf(int dGroup) const {
    const auto it = dataGroups.constFind(dGroup);
    // The same split as in the constructor; an unknown group counts as an upper one.
    return it != dataGroups.constEnd() && it->showStream ? lowerTabs : upperTabs;
}

QList<Control*> ChannelWidget::createChannelCtrlSet(QWidget* parent) {
    auto* signal = new Combo(QString(), parent, getSignalNames(), 0);
    signal->address = 49;
    auto* sampleTime =
        new EditUnit(QString(), parent, nullptr, QStringLiteral("s"), 0.4, 0, false, 2, 163840, 'u',
                     UnitEdit::Dynamic, false, false, false, nullptr, 0, QString());
    sampleTime->address = 50;
    auto* average = new Check(QString(), parent, QString());
    average->address = 53;
    for (Control* c : {static_cast<Control*>(signal), static_cast<Control*>(sampleTime),
                       static_cast<Control*>(average)})
        c->index = -1;
    // Row combos get new names directly in updateNames; these combos belong to no record and
    // depend on this signal.
    connect(this, &ChannelWidget::signalNameChange, signal, &Combo::setChoices);
    return {signal, sampleTime, average};
}

void ChannelWidget::makeConnections(QObject* client, bool connectedNow, const QString& sendSlot,
                                    const QString& ackSignal, const QString& connectedSignal,
                                    const QString& saveSignal) {
    for (ChannelInfo* c : getChannelList())
        c->makeConnections(client, connectedNow, sendSlot, ackSignal, connectedSignal, saveSignal);
}

void ChannelWidget::highlightTabByDGroup(int dGroup) {
    ChannelPage* page = pages.value(dGroup);
    if (!page) return;
    QTabWidget* tabs = tabsOf(dGroup);
    const int at = tabs->indexOf(page);
    if (at >= 0) tabs->setCurrentIndex(at);
}

void ChannelWidget::highlightTabByChannel(int channel) {
    for (const ChannelInfo* c : getChannelList())
        if (c->getChannelNo() == channel) {
            // Goes by the acknowledged group, so a channel just added still leads to the page it
            // is leaving.
            highlightTabByDGroup(c->getDataGroup());
            return;
        }
}

// The record must already hold its new group, since addChannel compares it with the page's id.
// Removal comes first: it hides the widgets, which the new page then adopts and shows. In the
// reverse order the old page would hide widgets the new one had just shown. If no page has the new
// group, the record ends up without a row.
void ChannelWidget::onDGroupChange(ChannelInfo* channel) {
    for (ChannelPage* page : qAsConst(pages)) page->removeChannel(channel);
    // A record filed under a group whose page never showed it (its snapshot
    // manager named the group before the server did) leaves that list too.
    if (supervisor) supervisor->removeChannelFromList(channel);
    for (ChannelPage* page : qAsConst(pages)) page->addChannel(channel);

    const int id = channel->getDataGroup();
    const auto it = dataGroups.constFind(id);
    channel->initializeControls(it == dataGroups.constEnd() ? noGroup() : *it, pages.value(id));

    // Reads the supervisor's free list, so it has to follow both the removal and the addition.
    // Listeners are told last and find the record in its new place.
    updateAddButtons();
    emit channelDGroupChange(*channel);
}

void ChannelWidget::onFilenameChange(ChannelInfo* channel) {
    emit channelNameChange(*channel);
}

const QList<ChannelInfo*>& ChannelWidget::getChannelList() const {
    // The function returns a reference, so the empty list used without a supervisor must outlive
    // the call.
    static const QList<ChannelInfo*> none;
    return supervisor ? qAsConst(*supervisor).getFullList() : none;
}

QString ChannelWidget::getSignalNames() const {
    return signalNames ? signalNames->getText() : QString();
}

ChannelInfo* ChannelWidget::findFreeChannel() const {
    if (!neutralPage || !supervisor) return nullptr;
    const QList<ChannelInfo*> free = supervisor->getList(neutralPage->getDataGroup().id);
    // Compares channel numbers instead of trusting the list order: channels 5, 2, 7 give 2. An
    // empty list gives end(), hence null.
    const auto lowest =
        std::min_element(free.begin(), free.end(), [](const ChannelInfo* a, const ChannelInfo* b) {
            return a->getChannelNo() < b->getChannelNo();
        });
    return lowest == free.end() ? nullptr : *lowest;
}

// One and a half times the upper tabs' height but at least 500, and at least 400 wide. An upper
// hint of 300 x 200 gives 600, so 400 x 500; one of 640 x 400 gives 1200, so 640 x 600.
QSize ChannelWidget::hintFor(QSize upper) {
    const int height = 3 * upper.height();
    return QSize(std::max(upper.width(), 400), height <= 999 ? 500 : height / 2);
}

QSize ChannelWidget::sizeHint() const {
    return hintFor(upperTabs->sizeHint());
}

void ChannelWidget::updateAutoNumber(int dGroupNo, int* number) {
    ChannelPage* page = pages.value(dGroupNo);
    if (!page || !number) return;
    *number = page->updateAutoNumber(*number);
}

void ChannelWidget::updateNames() {
    const QString names = getSignalNames();
    const QMap<int, const DataGroup*> bySequence = DataGroup::sortGroupsBySequence(dataGroups);
    for (ChannelInfo* c : getChannelList()) {
        c->getSignalCtrl()->setChoices(names);
        Combo* groupCtrl = c->getDGroupCtrl();
        // The group choices are rebuilt in sequence order on each update. Suppressed and hidden
        // groups are listed too; those flags affect tabs only.
        groupCtrl->setChoices(QString());
        for (const DataGroup* g : bySequence) groupCtrl->addChoice(g->id, g->name);
    }
    for (const DataGroup* g : bySequence) {
        ChannelPage* page = pages.value(g->id);
        if (!page) continue;
        QTabWidget* tabs = tabsOf(g->id);
        const int at = tabs->indexOf(page);
        if (at >= 0) {
            tabs->setTabText(at, g->name);
            // removeTab does not delete the page; it stays in pages, so the branch below can add
            // it again once the group is no longer suppressed.
            if (g->suppressed) tabs->removeTab(at);
        } else if (!g->suppressed && !g->hidePage) {
            tabs->addTab(page, g->name);
        }
    }
    updateTabVisibility();
    emit signalNameChange(names);
}

void ChannelWidget::addChannelRequestTop() {
    addChannelRequest(true);
}

void ChannelWidget::addChannelRequestBot() {
    addChannelRequest(false);
}

void ChannelWidget::addChannelRequest(bool top) {
    // currentWidget is null when the tab widget has no tabs; the cast passes that on and the
    // request ends here.
    auto* page = qobject_cast<ChannelPage*>((top ? upperTabs : lowerTabs)->currentWidget());
    if (!page || !supervisor) return;
    // Only the neutral page's channels are free: a record filed under group 0
    // while no page shows that group belongs to a group the server has not
    // named yet, and is never taken.
    ChannelInfo* channel = findFreeChannel();
    if (!channel) return;
    // Only requests the group: the row appears on the page when onDGroupChange runs for the
    // record.
    channel->getDGroupCtrl()->setValue(page->getDataGroup().id, true);
    channel->getAverageCtrl()->setValue(1, true);
    // Each box is set explicitly, so the result does not depend on how the record was left by its
    // last use. setChecked also works on a disabled box; initializeControls switches off what the
    // new group cannot store.
    const struct {
        int bit;
        bool on;
    } types[] = {{2, true}, {0, true}, {1, true}, {3, false}, {4, false}};
    for (const auto& t : types)
        if (QCheckBox* box = channel->getTypeBox(t.bit)) box->setChecked(t.on);
    // Replaces a name left from earlier use, which initializeControls would keep because it names
    // only unnamed channels.
    if (QLineEdit* name = channel->getNameEdit()) name->setText(makeDfltChannelName(page, 1));
}

// ---- ChannelPage ----

int ChannelPage::_neutralDGroupId = 0;
int ChannelPage::_channelCounter = 0;

ChannelPage::ChannelPage(const DataGroup& group, QWidget* parent)
    : QWidget(parent), dataGroup(&group) {
    fileNo = new Savable(this, QStringLiteral("FileNo"), QStringLiteral("DGroup_%1").arg(group.id),
                         true);
    // Set before the connection is made: updateFileNoDisplay writes to fileNoDisplay, which does
    // not exist yet. The call at the end of the constructor shows the first number.
    fileNo->setValue(0);
    connect(fileNo, &Savable::notifyChanged, this, &ChannelPage::updateFileNoDisplay);

    auto* column = new QVBoxLayout(this);
    auto* bottom = new QHBoxLayout;
    qth_setLayoutParams(bottom, 5, 5);
    grid = new QGridLayout;
    qth_setLayoutParams(grid, 10, 5);

    // A copy of the supervisor's list, since the addChannel calls below file records there while
    // this one is being walked.
    const QList<ChannelInfo*> records = getChannelList();
    // Every record has the same columns. A page whose group has no channel yet
    // takes its heads from any record, so rows added later are not left without.
    const ChannelInfo* model = records.isEmpty() ? anyRecord() : records.first();
    if (model) {
        const QList<WidgetInfo>& heads = model->getWidgetList();
        for (int j = 0; j < heads.size(); ++j) {
            const WidgetInfo& c = heads[j];
            // A skipped column keeps its number j, so heads and row widgets, which layRows places
            // by the same j, stay aligned on pages without the sample time.
            if (!shown(c)) continue;
            const Qt::Alignment align = c.centred ? Qt::AlignHCenter : Qt::Alignment();
            if (c.span != 0)
                grid->addWidget(new QLabel(c.groupTitle, this), 0, j, 1, c.span, align);
            auto* title = new QLabel(c.title, this);
            if (c.widget) title->setToolTip(c.widget->toolTip());
            grid->addWidget(title, 1, j, align);
            grid->setColumnStretch(j, c.stretch);
        }
    }
    grid->setRowMinimumHeight(1, 25);
    for (ChannelInfo* c : records) addChannel(c);

    bottom->addWidget(new QLabel(tr("File No:"), this));
    fileNoDisplay = new QLineEdit(this);
    fileNoDisplay->setReadOnly(true);
    fileNoDisplay->setToolTip(tr("Sequence number for snapshot files of this data group."));
    bottom->addWidget(fileNoDisplay);
    resetButton = new QPushButton(this);
    resetButton->setIcon(qth_makeIcon(reset_xpm));
    resetButton->setAutoDefault(false);
    resetButton->setToolTip(tr("Reset file number to zero."));
    const int side = resetButton->sizeHint().height();
    resetButton->setFixedSize(side, side);
    fileNoDisplay->setMinimumWidth(2 * side);
    bottom->addWidget(resetButton);
    bottom->addStretch(100);
    column->addLayout(grid);
    column->addLayout(bottom);
    connect(resetButton, &QPushButton::clicked, this, &ChannelPage::resetFileNumber);
    updateFileNoDisplay();
}

const ChannelInfo* ChannelPage::anyRecord() {
    ChannelSupervisor* s = ChannelSupervisor::instance();
    return s && !s->getFullList().isEmpty() ? s->getFullList().first() : nullptr;
}

QList<ChannelInfo*> ChannelPage::getChannelList() const {
    ChannelSupervisor* s = ChannelSupervisor::instance();
    return s ? s->getList(dataGroup->id) : QList<ChannelInfo*>();
}

int ChannelPage::getChannelCounter() const {
    // Const for the page, yet each call uses up a number of the counter shared by all pages: the
    // first call gives 1, the next 2. channelCounter() reads it without counting.
    return ++_channelCounter;
}

int ChannelPage::getFileNumber() const {
    // toInt gives 0 for a stored value that is not a number.
    return fileNo->getValue().toInt();
}

bool ChannelPage::shown(const WidgetInfo& column) const {
    // Heads, addChannel, layRows and removeChannel all ask this, so a page never places or hides a
    // column it does not show.
    return !(column.sampleTimeOnly && !dataGroup->showSampleTime);
}

int ChannelPage::indexOf(const ChannelInfo* channel) const {
    for (int k = 0; k < rows.size(); ++k)
        if (rows[k] == channel) return k;
    return -1;
}

// Everything above from must already be in place. Callers change rows first and pass the index of
// the change, since only rows from there on shift.
void ChannelPage::layRows(int from) {
    for (int k = from; k < rows.size(); ++k) {
        const QList<WidgetInfo>& columns = rows[k]->getWidgetList();
        for (int j = 0; j < columns.size(); ++j) {
            const WidgetInfo& c = columns[j];
            if (!c.widget || !shown(c)) continue;
            // Takes a shifted widget out of its old cell first; for a newly added one this does
            // nothing.
            grid->removeWidget(c.widget);
            grid->addWidget(c.widget, kFirstChannelRow + k, j,
                            c.centred ? Qt::AlignHCenter : Qt::Alignment());
        }
        grid->setRowMinimumHeight(kFirstChannelRow + k, 0);
        grid->setRowStretch(kFirstChannelRow + k, 1);
    }
    // The rows below the last channel take the free height.
    const int end = kFirstChannelRow + rows.size();
    // A grid layout keeps the stretch of rows no longer used. Going from 4 channels to 3, end
    // falls from 6 to 5: row 6, the old filler, is reset to 0 and row 5 gets 100. stretchedRows
    // stays at 7, the highest extent so far.
    for (int r = end + 1; r < stretchedRows; ++r) grid->setRowStretch(r, 0);
    grid->setRowStretch(end, 100);
    stretchedRows = std::max(stretchedRows, end + 1);
}

bool ChannelPage::addChannel(ChannelInfo* channel) {
    if (!channel || channel->getDataGroup() != dataGroup->id) return false;
    // A second row would also mean a second connection, and one click on remove would send its
    // request twice.
    if (indexOf(channel) >= 0) return true;
    for (const WidgetInfo& c : channel->getWidgetList()) {
        // A column not shown here stays with its former parent, hidden by the page that last
        // showed it, until a page that shows it takes it over.
        if (!c.widget || !shown(c)) continue;
        // setParent hides a widget, so show has to follow it.
        c.widget->setParent(this);
        c.widget->show();
    }
    int at = rows.size();
    // The free channels stand in channel order, as the pool hands them out.
    if (dataGroup->id == _neutralDGroupId)
        while (at > 0 && rows[at - 1]->getChannelNo() > channel->getChannelNo()) --at;
    rows.insert(at, channel);
    // Kept at the same index as the row; removeChannel relies on that to cut the right connection.
    removeConnections.insert(at, connect(channel, &ChannelInfo::removeRequest, this,
                                         &ChannelPage::removeChannelRequest));
    layRows(at);
    if (ChannelSupervisor* s = ChannelSupervisor::instance()) s->addChannelToList(channel);
    return true;
}

bool ChannelPage::removeChannel(ChannelInfo* channel) {
    // By the record itself: the pool may have let go of it before the server answered.
    const int at = indexOf(channel);
    if (at < 0) return false;
    disconnect(removeConnections.takeAt(at));
    rows.removeAt(at);
    for (const WidgetInfo& c : channel->getWidgetList()) {
        if (!c.widget || !shown(c)) continue;
        grid->removeWidget(c.widget);
        // The hidden widgets remain children of this page until another page adopts them.
        c.widget->hide();
    }
    // Even when the last row went and nothing shifts, this moves the filler stretch up.
    layRows(at);
    if (ChannelSupervisor* s = ChannelSupervisor::instance()) s->removeChannelFromList(channel);
    return true;
}

int ChannelPage::updateAutoNumber(int usedNo) {
    // With file number 4, a used 4 gives 5 and a used 9 gives 10, while a used 2 leaves 4. The
    // number never falls here; setAutoNumber may lower it.
    if (usedNo >= getFileNumber()) {
        fileNo->setValue(usedNo + 1);
        updateFileNoDisplay();
    }
    return getFileNumber();
}

void ChannelPage::setAutoNumber(int value) {
    fileNo->setValue(value);
    updateFileNoDisplay();
}

void ChannelPage::setNeutralDGroupId(int id) {
    _neutralDGroupId = id;
}

void ChannelPage::removeChannelRequest(ChannelInfo* channel) {
    if (channel) channel->getDGroupCtrl()->setValue(_neutralDGroupId, true);
}

void ChannelPage::resetFileNumber() {
    setAutoNumber(0);
}

void ChannelPage::updateFileNoDisplay() {
    fileNoDisplay->setText(QString::number(getFileNumber()));
}
