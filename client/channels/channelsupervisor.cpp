/*
 * Keeps one record per data channel that has a snapshot manager, and sorts these records into
 * lists by data group, where group 0 is the pool of free channels. Each record bundles the server
 * controls of its channel with the file boxes of its snapshot manager and describes them as table
 * columns for a page. Taking a channel means setting its controls. The group a record counts
 * itself in changes only when the data-group control reports an acknowledged value, which the
 * record passes to its owner. Records start without an owner, so both destructors delete just what
 * no parent has taken over.
 */
#include "client/channels/channelsupervisor.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "client/channels/channelwidget.h"
#include "client/channels/images/remove.xpm"
#include "client/controls/check.h"
#include "client/controls/combo.h"
#include "client/controls/control.h"
#include "client/controls/editunit.h"
#include "client/panels/vstring.h"
#include "display/framework/snapshotmgr.h"
#include "util/qthelpers.h"

namespace {

// Server parameters of a data channel; the index is the channel number.
constexpr int kSignalAddress = 49;
constexpr int kSampleTimeAddress = 50;
constexpr int kAverageAddress = 53;
constexpr int kLockAddress = 57;
constexpr int kDGroupAddress = 59;

// The sample time is entered in microseconds, 2 us to 163840 us.
EditUnit* makeSampleTimeEdit(QWidget* parent) {
    return new EditUnit(QString(), parent, nullptr, QStringLiteral("s"), 0.4, 0, false, 2, 163840,
                        'u', UnitEdit::Dynamic, false, false, false, nullptr, 0, QString());
}

// The file-type bits of the snapshot manager's boxes, in the order of its controls.
constexpr int kTypeCount = SnapshotMgr::NameEdit;

// Each choice carries the group's id, so the combo's value is a group id whatever the order shown.
// That value is what changeDGroup receives.
void fillGroupChoices(Combo* combo, const QMap<int, DataGroup>& groups) {
    combo->setChoices(QString());
    const QMap<int, const DataGroup*> bySequence = DataGroup::sortGroupsBySequence(groups);
    for (const DataGroup* g : bySequence) combo->addChoice(g->id, g->name);
}

}  // namespace

// ---- ChannelInfo ----

ChannelInfo::ChannelInfo(int channelNo, ChannelWidget* ownerIn, SnapshotMgr* manager)
    : owner(ownerIn), channel(channelNo), snapshotMgr(manager) {
    // The owner may be null, as it is when the supervisor builds its records. Even a given owner
    // does not become the record's QObject parent here, which is left to setOwner.
    lockCtrl = new Control(owner, QString());
    dGroupCtrl = new Combo(QString(), owner, QString(), 0);
    signalCtrl = new Combo(QString(), owner, QString(), 0);
    sampleTimeCtrl = makeSampleTimeEdit(owner);
    averageCtrl = new Check(QString(), owner, QString());

    const struct {
        Control* control;
        int address;
        bool persistent;
    } params[] = {{lockCtrl, kLockAddress, false},
                  {dGroupCtrl, kDGroupAddress, true},
                  {signalCtrl, kSignalAddress, true},
                  {sampleTimeCtrl, kSampleTimeAddress, true},
                  {averageCtrl, kAverageAddress, true}};
    for (const auto& p : params) {
        p.control->address = p.address;
        // The address picks the parameter and the index the channel, so all records share the same
        // five addresses.
        p.control->index = channel;
        p.control->setPersistent(p.persistent);
        // Widgets stay hidden until a page lays them out. A control may also come without a
        // widget, hence the test.
        if (p.control->widget) p.control->widget->hide();
    }

    signalCtrl->widget->setToolTip(tr("Signal to display in this channel."));
    sampleTimeCtrl->widget->setToolTip(tr("Distance in time between samples."));
    averageCtrl->widget->setToolTip(tr("Average measurements during sample time."));

    removeButton = new QPushButton(owner);
    removeButton->setIcon(qth_makeIcon(remove_xpm));
    removeButton->setIconSize(QSize(18, 16));
    const int side = signalCtrl->widget->sizeHint().height();
    removeButton->setFixedSize(side, side);
    removeButton->setToolTip(tr("Remove this channel from the data group."));
    // In a dialog an auto-default button could be triggered by the Enter key, which would remove a
    // channel by accident.
    removeButton->setAutoDefault(false);
    removeButton->hide();
    connect(removeButton, &QPushButton::clicked, this, &ChannelInfo::removeFromTab);

    // Without a manager, the boxes and the name field are all null, which is why the later methods
    // test them before use. The controls ahead of NameEdit are the type boxes, so a box's place in
    // the array is also its bit number.
    QWidget* const* mgrControls = manager ? manager->getControls() : nullptr;
    for (int k = 0; k < kTypeCount; ++k)
        typeBoxes[k] = mgrControls ? qobject_cast<QCheckBox*>(mgrControls[k]) : nullptr;
    nameEdit = mgrControls ? qobject_cast<QLineEdit*>(mgrControls[SnapshotMgr::NameEdit]) : nullptr;
    if (nameEdit)
        connect(nameEdit.data(), &QLineEdit::textChanged, this, &ChannelInfo::onFilenameChange);

    const auto column = [](QWidget* w, const char* title, int stretch, bool centred) {
        WidgetInfo c;
        c.widget = w;
        c.title = QString::fromLatin1(title);
        c.stretch = stretch;
        c.centred = centred;
        return c;
    };
    // The Col constants index this list, so the order here must match them. The boxes are not in
    // bit order: bits 1, 2 and 4 stand together under "Raw" and bits 0 and 3 under "Displayed",
    // which gives the spans of 3 and 2.
    columns = {column(nameEdit, "Filename    ", 80, false),
               column(signalCtrl->widget, "Signal", 40, false),
               column(sampleTimeCtrl->widget, "SampleTime", 20, false),
               column(averageCtrl->widget, "Avg.", 5, true),
               column(typeBoxes[1], "Ascii", 5, true),
               column(typeBoxes[2], "Bin.", 5, true),
               column(typeBoxes[4], "Log", 5, true),
               column(typeBoxes[0], "Snapsh", 5, true),
               column(typeBoxes[3], "Ascii", 5, true),
               column(removeButton, "", 5, true)};
    columns[ColSampleTime].sampleTimeOnly = true;
    columns[ColRawAscii].groupTitle = QStringLiteral("Raw");
    columns[ColRawAscii].span = 3;
    columns[ColGraphic].groupTitle = QStringLiteral("Displayed");
    columns[ColGraphic].span = 2;
}

ChannelInfo::~ChannelInfo() {
    // Before an owner took them, the controls and their widgets belong to nobody.
    for (Control* c :
         {lockCtrl, static_cast<Control*>(dGroupCtrl), static_cast<Control*>(signalCtrl),
          static_cast<Control*>(sampleTimeCtrl), static_cast<Control*>(averageCtrl)}) {
        // A control with a parent is deleted by that parent, and deleting it here too would free
        // it twice. The same test is made separately for its widget, which can have a parent of
        // its own.
        if (c->parent()) continue;
        if (c->widget && !c->widget->parent()) delete c->widget;
        delete c;
    }
    if (!removeButton->parent()) delete removeButton;
}

void ChannelInfo::makeConnections(QObject* client, bool connectedNow, const QString& sendSlot,
                                  const QString& ackSignal, const QString& connectedSignal,
                                  const QString& saveSignal) {
    // The record's own slots are attached before the controls are hooked to the client, so a value
    // acknowledged during the hook-up already reaches them. UniqueConnection keeps a repeated call
    // from running the slots twice per acknowledgement.
    connect(dGroupCtrl, &Control::ackd, this, &ChannelInfo::changeDGroup, Qt::UniqueConnection);
    connect(lockCtrl, &Control::ackd, this, &ChannelInfo::changeLock, Qt::UniqueConnection);
    for (Control* c :
         {lockCtrl, static_cast<Control*>(dGroupCtrl), static_cast<Control*>(signalCtrl),
          static_cast<Control*>(sampleTimeCtrl), static_cast<Control*>(averageCtrl)})
        c->makeConnections(client, connectedNow, QString(), sendSlot, ackSignal, connectedSignal,
                           saveSignal);
}

// Gives null for a bit outside 0 to kTypeCount - 1 and for a box the manager does not have, so
// callers must test the result.
QCheckBox* ChannelInfo::getTypeBox(int bit) const {
    return bit >= 0 && bit < kTypeCount ? typeBoxes[bit].data() : nullptr;
}

void ChannelInfo::initializeControls(const DataGroup& group, const ChannelPage* page) {
    const bool frame = group.storeFrame || group.storeLocal;
    // Listed in bit order. A group with nothing but ascii set gives {false, true, false, false,
    // false}: box 1 is enabled and keeps its state, the other four are cleared and disabled.
    const bool allowed[kTypeCount] = {frame, group.ascii, group.bin, frame, group.storeContinous};
    for (int k = 0; k < kTypeCount; ++k) {
        QCheckBox* box = typeBoxes[k];
        if (!box) continue;
        // Cleared as well as disabled, or a file type the group does not allow would stay selected
        // with no way for the user to undo it.
        if (!allowed[k]) box->setChecked(false);
        box->setEnabled(allowed[k]);
    }
    // Only an empty field gets the default, so a name already entered survives. Setting the text
    // also fires textChanged, and thereby tells the owner.
    if (nameEdit && nameEdit->text().isEmpty()) nameEdit->setText(makeDfltChannelName(page, 0));
}

void ChannelInfo::setOwner(ChannelWidget* newOwner) {
    // Remembered because the loop below has to recognize widgets that still sit directly on the
    // old owner. A widget with any other parent is already laid out on a page and stays there.
    ChannelWidget* before = owner;
    owner = newOwner;
    setParent(newOwner);
    for (Control* c :
         {lockCtrl, static_cast<Control*>(dGroupCtrl), static_cast<Control*>(signalCtrl),
          static_cast<Control*>(sampleTimeCtrl), static_cast<Control*>(averageCtrl)}) {
        c->setParent(newOwner);
        // Widgets not yet laid out on a page go with the owner, hidden; the
        // data-group combo is never laid out.
        QWidget* w = c->widget;
        if (w && (!w->parentWidget() || w->parentWidget() == before)) {
            w->setParent(newOwner);
            w->hide();
        }
    }
    // Unlike the control widgets, the button is moved even if a page has laid it out.
    removeButton->setParent(newOwner);
    removeButton->hide();
}

QString ChannelInfo::getChannelName() const {
    return nameEdit ? nameEdit->text() : QString();
}

int ChannelInfo::getSignalNo() const {
    return signalCtrl->getValue();
}

void ChannelInfo::changeDGroup(int newGroup) {
    // Repeated acknowledgements of the same group end here. For a real change the new group is
    // stored before the owner is told, so the owner's handler can already file the record under
    // it.
    if (newGroup == dataGroup) return;
    dataGroup = newGroup;
    if (owner) owner->onDGroupChange(this);
}

void ChannelInfo::changeLock(int lock) {
    // Any lock value other than 0 bars the removal.
    removeButton->setEnabled(lock == 0);
}

void ChannelInfo::removeFromTab() {
    // The record only asks; it changes neither its group nor the supervisor's lists itself.
    emit removeRequest(this);
}

void ChannelInfo::onFilenameChange() {
    if (owner) owner->onFilenameChange(this);
}

// ---- ChannelSupervisor ----

ChannelSupervisor* ChannelSupervisor::_instance = nullptr;

// The first call decides: later ones return the existing registry and ignore their arguments. The
// instance is published once its map is filled, so nobody can obtain it half built.
ChannelSupervisor* ChannelSupervisor::initialize(int channelCount,
                                                 const QMap<int, DataGroup>& groups,
                                                 const VString* signalNames, QObject* parent) {
    if (_instance) return _instance;
    auto* s = new ChannelSupervisor(channelCount, groups, signalNames, parent);
    s->initChannelMap();
    _instance = s;
    return s;
}

// The names are kept as a pointer and read again by every getSignals, so the object must outlive
// the registry. It may be null, which means no signals.
ChannelSupervisor::ChannelSupervisor(int count, const QMap<int, DataGroup>& groups,
                                     const VString* names, QObject* parent)
    : QObject(parent), dataGroups(groups), signalNames(names), channelCount(count) {}

ChannelSupervisor::~ChannelSupervisor() {
    // instance() must never hand out a destroyed registry.
    if (_instance == this) _instance = nullptr;
    // Works on a copy with the lists already emptied and each record disconnected, because the
    // handler for destroyed records edits those same lists. Records with a parent are left to it.
    const QList<ChannelInfo*> records = fullList;
    fullList.clear();
    channelMap.clear();
    for (ChannelInfo* c : records) {
        disconnect(c, nullptr, this, nullptr);
        if (!c->parent()) delete c;
    }
}

void ChannelSupervisor::initChannelMap() {
    const QMap<int, const DataGroup*> bySequence = DataGroup::sortGroupsBySequence(dataGroups);
    // The bare subscript creates an empty list for each group. addChannelToList relies on this, as
    // it turns away groups without an entry.
    for (const DataGroup* g : bySequence) channelMap[g->id];

    for (SnapshotMgr* mgr : SnapshotMgr::_snapshotList) {
        const int no = mgr->getChannel();
        // Managers with a channel outside 0 to channelCount - 1 get no record.
        if (no < 0 || no >= channelCount) continue;
        auto* record = new ChannelInfo(no, nullptr, mgr);
        fullList.append(record);
        // A record deleted by its owner leaves every list.
        connect(record, &QObject::destroyed, this, [this, record] {
            // By the time destroyed is emitted the ChannelInfo part is gone, so the pointer may be
            // compared but not followed.
            fullList.removeAll(record);
            for (auto& list : channelMap) list.removeAll(record);
        });
        const int group = mgr->getDataGroup();
        // A negative group counts as free and goes to the pool.
        QList<ChannelInfo*>& list = channelMap[group < 0 ? 0 : group];
        list.append(record);
    }
    // Sorted so that findFreeChannel hands out the lowest channel number. The other lists keep the
    // order of the snapshot managers.
    std::stable_sort(channelMap[0].begin(), channelMap[0].end(),
                     [](const ChannelInfo* a, const ChannelInfo* b) {
                         return a->getChannelNo() < b->getChannelNo();
                     });

    const QString names = signalNames ? signalNames->getText() : QString();
    for (ChannelInfo* record : fullList) {
        record->getSignalCtrl()->setChoices(names);
        fillGroupChoices(record->getDGroupCtrl(), dataGroups);
    }
}

// Only looks: the record stays in the pool, and with the pool empty or absent the result is null.
ChannelInfo* ChannelSupervisor::findFreeChannel() const {
    const auto it = channelMap.constFind(0);
    return it == channelMap.constEnd() || it->isEmpty() ? nullptr : it->first();
}

ChannelInfo* ChannelSupervisor::reserveDataChannel(const DataGroup& group) {
    ChannelInfo* record = findFreeChannel();
    if (!record) return nullptr;
    // This method leaves the lists alone; moving the record is up to removeChannelFromList and
    // addChannelToList.
    record->getDGroupCtrl()->setValue(group.id, true);
    record->getAverageCtrl()->setValue(1, true);
    return record;
}

void ChannelSupervisor::configureChannel(ChannelInfo** channel, int signal, int, int dGroup,
                                         int sampleTime, bool average, bool, bool) {
    if (!channel) return;
    // The pointer works both ways: a null record is replaced by a free one and handed back to the
    // caller. With no channel free it stays null and nothing is set. The unnamed parameters have
    // no effect.
    if (!*channel) *channel = findFreeChannel();
    ChannelInfo* record = *channel;
    if (!record) return;
    // Taken from the pool at once, so that the next call picks another channel; a
    // record asked to stay in its group would otherwise never come back to it.
    if (dGroup != record->getDataGroup()) channelMap[0].removeAll(record);
    record->getDGroupCtrl()->setValue(dGroup, true);
    record->getSignalCtrl()->setValue(signal, true);
    record->getAverageCtrl()->setValue(average ? 1 : 0, true);
    record->getSampleTimeCtrl()->setValue(sampleTime, true);
}

void ChannelSupervisor::addChannelToList(ChannelInfo* channel) {
    if (!channel) return;
    const int group = channel->getDataGroup();
    const auto it = channelMap.find(group);
    // Unknown groups and records already listed are ignored. The record is not taken out of its
    // former list, so a move needs removeChannelFromList first.
    if (it == channelMap.end() || it->contains(channel)) return;
    it->append(channel);
    // Keeps the pool in channel order: when 3 returns to 2, 5, 7 the list becomes 2, 3, 5, 7.
    if (group == 0)
        std::stable_sort(it->begin(), it->end(), [](const ChannelInfo* a, const ChannelInfo* b) {
            return a->getChannelNo() < b->getChannelNo();
        });
}

void ChannelSupervisor::removeChannelFromList(ChannelInfo* channel) {
    // Searches every list, since the record's own group may already be the new one and no longer
    // tells where it is filed. It stays in fullList.
    for (auto& list : channelMap) list.removeAll(channel);
}

void ChannelSupervisor::setOwner(ChannelWidget* owner) {
    for (ChannelInfo* record : fullList) record->setOwner(owner);
}

// Reads "name=number" pieces separated by colons: "Ux=1:Uy=2:bad" gives 1 for Ux and 2 for Uy and
// skips the last piece. If a number occurs twice, the later name wins.
QMap<int, QString> ChannelSupervisor::getSignals() const {
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+$"));
    QMap<int, QString> out;
    if (!signalNames) return out;
    const QStringList pieces = signalNames->getText().split(QLatin1Char(':'));
    for (const QString& piece : pieces) {
        const QStringList parts = piece.split(QLatin1Char('='));
        // The pattern is stricter than toInt, which would also take "+5" or leading blanks. The ok
        // flag then catches numbers too large for an int.
        if (parts.size() != 2 || !decimal.match(parts[1]).hasMatch()) continue;
        bool ok = false;
        const int value = parts[1].toInt(&ok, 10);
        if (ok) out.insert(value, parts[0]);
    }
    return out;
}

QString ChannelSupervisor::getSignalNameById(int id) const {
    // Parses the whole text on each call; an unknown id gives a null string.
    return getSignals().value(id);
}

QString ChannelSupervisor::getDataGroupNameById(int id) const {
    const auto it = dataGroups.constFind(id);
    return it == dataGroups.constEnd() ? QString() : it->name;
}

// Without a page the result is a row of question marks.
QString makeDfltChannelName(const ChannelPage* page, int offset) {
    if (!page) return QStringLiteral("?????");
    const int count = page->getChannelCounter();
    // A group without an abbreviation lends its name, so that the file name still
    // tells the page ("lifetime_image_2", not "_2").
    const DataGroup& group = page->getDataGroup();
    QString stem = group.abbrev.isEmpty() ? group.name : group.abbrev;
    // Runs of white space shrink to one underscore: "Life  Time" with a counter of 2 and offset 0
    // becomes "life_time_2".
    stem = stem.simplified().replace(QLatin1Char(' '), QLatin1Char('_')).toLower();
    return QStringLiteral("%1_%2").arg(stem).arg(count + offset);
}
