/*
 * Turns triggers into snapshot files. A requester arms an ActionDescriptor through
 * setTriggerReaction; executeTrigger finds the descriptors whose key matches and either has
 * makeSnapshot store or arms a second descriptor for a later trigger. makeSnapshot checks the
 * names, builds the base name and calls the provider's saveSnapshot, directly or on a
 * SnapshotThread whose ThreadEndEvent comes back to customEvent. The user's settings live in two
 * Savables: edited carries the controls into them, updateDisplay carries them back with signals
 * blocked. Provider and requesters are borrowed and must outlive the saves and armed actions that
 * use them.
 */
#include "display/framework/snapshotmgr.h"

#include <QBitmap>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "base/error.h"
#include "base/trace.h"
#include "display/detail/snapshoticons.h"
#include "display/framework/snapshotprovider.h"
#include "display/framework/snapshotrequester.h"
#include "util/qthelpers.h"
#include "util/savable.h"
#include "util/substwidget.h"

namespace {

// Indexed by Control, so the order must match that enum; entry k also belongs to type bit 1 << k.
const char* const TYPE_TIPS[] = {
    "Create graphical snapshot files.",
    "Create file in ASCII format (CSV/ASC) from raw data.",
    "Create file in binary format (BCRF) from raw data.",
    "Create files in ASCII format (CSV) from displayed data.",
    "Store raw data continously in ASCII format (CSV).",
};

// A character a base name may hold.
bool nameChar(QChar c) {
    const ushort u = c.unicode();
    // Path separators, dots and colons fall out here, so a name can bring in neither a folder nor
    // an extension.
    if (u < 128)
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
               QStringLiteral("_-+$=# ").contains(c);
    return c.isLetterOrNumber();
}

// The trigger keeps the low four bits: trigger 1 with parameter 3 gives 1 | 48 = 49. Parameters 0
// and -1 both give the bare trigger.
int triggerKey(int trigger, int parameter) {
    return parameter < 1 ? trigger : trigger | (parameter << 4);
}

}  // namespace

// Never freed, so a manager destroyed late at exit still finds it.
QList<SnapshotMgr*>& SnapshotMgr::_snapshotList = *new QList<SnapshotMgr*>;

SnapshotBuffer::~SnapshotBuffer() = default;
// Null tells makeSnapshot that there is no copy to save from, so the save runs on the calling
// thread.
SnapshotBuffer* SnapshotProvider::snapshotData(int) {
    return nullptr;
}
void SnapshotProvider::provokeFullTrigger() {}
bool SnapshotProvider::startLogging(QString, QString*) {
    return true;
}
void SnapshotProvider::onSnapshotChange() {}

SnapshotThread::SnapshotThread(SnapshotMgr* manager, SnapshotProvider* provider, QString base,
                               int types, SnapshotBuffer* buffer)
    : manager(manager), provider(provider), base(std::move(base)), types(types), buffer(buffer) {}

SnapshotThread::~SnapshotThread() {
    delete buffer;
}

// Works only on members set before the start. ok and message must be complete before the event is
// posted, since customEvent reads them and then deletes this object.
void SnapshotThread::run() {
    entered = true;
    ok = provider->saveSnapshot(base, types, buffer, &message);
    auto* event = new ThreadEndEvent(this);
    manager->posted.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(manager, event);
}

bool SnapshotThread::launch() {
    start();
    // A thread that ran has entered run() before it counts as finished.
    return !(finished() && !entered);
}

SnapshotMgr::SnapshotMgr(QString owner, const GPlugin::PrefData* prefs, SnapshotProvider* provider,
                         int channel, QObject* parent)
    : QObject(parent),
      ownerName(std::move(owner)),
      channel(channel),
      prefs(prefs),
      provider(provider) {
    snapshotName = new Savable(this, QStringLiteral("SnapshotName"), ownerName, true);
    snapshotTypes = new Savable(this, QStringLiteral("SnapshotTypes"), ownerName, true);
    // 255 includes the bits of all five check boxes (1, 2, 4, 8 and 16).
    snapshotTypes->setValue(255);
    snapshotTypes->setValueDefault();
    connect(snapshotName, &Savable::notifyChanged, this, &SnapshotMgr::changeSetting);
    connect(snapshotTypes, &Savable::notifyChanged, this, &SnapshotMgr::changeSetting);

    // NameEdit follows the check boxes in Control, so it doubles as their count.
    for (int k = 0; k < NameEdit; ++k) {
        auto* box = new QCheckBox;
        box->setToolTip(tr(TYPE_TIPS[k]));
        connect(box, &QCheckBox::toggled, this, &SnapshotMgr::edited);
        controls[k] = box;
    }
    auto* edit = new QLineEdit;
    edit->setToolTip(tr("Base name of all snapshot files."));
    connect(edit, &QLineEdit::textChanged, this, &SnapshotMgr::edited);
    controls[NameEdit] = edit;
    for (int k = 0; k < ControlCount; ++k) {
        controls[k]->hide();
        controlGuards[k] = controls[k];
    }
    nameEdit = edit;
    updateDisplay();
    // Listed last, so a global trigger finds only a manager whose controls and settings are set
    // up.
    _snapshotList.append(this);
}

// Leaves the list first, so executeTriggerGlobally passes over this manager. The provider must
// still be alive here, as a running save goes on using it until wait() returns.
SnapshotMgr::~SnapshotMgr() {
    _snapshotList.removeAll(this);
    // The end events still queued go with this object.
    for (SnapshotThread* t : threads) {
        t->wait();
        delete t;
    }
    // Controls no dialog took over are still ours.
    for (int k = 0; k < ControlCount; ++k)
        if (controlGuards[k] && !controlGuards[k]->parent()) delete controlGuards[k].data();
    for (QLabel* label : indicators) disconnect(label, nullptr, this, nullptr);
}

QString SnapshotMgr::folder() const {
    const GPlugin::PrefData* p = prefs ? prefs : GPlugin::_prefs;
    return *p->imagePath;
}

void SnapshotMgr::setName(QString name) {
    snapshotName->setValue(name);
    updateDisplay();
}

QString SnapshotMgr::getName() const {
    return snapshotName->getValue();
}

// Goes one link up only: input "Ch1" and own name "FFT" give "Ch1-FFT", whatever the input's own
// input is called.
QString SnapshotMgr::getFullName() const {
    if (!input) return getName();
    return input->getName() + QLatin1Char('-') + getName();
}

int SnapshotMgr::getTypes() const {
    return snapshotTypes->getValue().toInt();
}

const SnapshotMgr* SnapshotMgr::last() const {
    const SnapshotMgr* m = this;
    // A chain is a few links long; the bound only guards against a loop.
    for (int k = 0; m->input && k < 64; ++k) m = m->input;
    return m;
}

void SnapshotMgr::setInput(SnapshotMgr* mgr) {
    input = mgr == this ? nullptr : mgr;
    if (input) snapshotTypes->freeze();
}

// The channel of the direct input, unlike the data group and the types, which come from the end of
// the chain.
int SnapshotMgr::getInputChannel() const {
    return input ? input->channel : channel;
}
int SnapshotMgr::getDataGroup() const {
    return last()->dataGroup;
}
int SnapshotMgr::getRequestedTypes() const {
    return last()->getTypes();
}

void SnapshotMgr::setFlag(SnapshotFlag flag, bool on) {
    if (flag == storelocal)
        storeLocal = on;
    else if (flag == storeretrigger)
        storeRetrigger = on;
}

int SnapshotMgr::getFlag(SnapshotFlag flag) const {
    if (flag == storelocal) return storeLocal;
    if (flag == storeretrigger) return storeRetrigger;
    return -1;
}

QString SnapshotMgr::editName(QWidget* parent, QString caption) {
    QDialog dialog(parent);
    dialog.setWindowTitle(tr("Rename Display"));
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(&dialog);
    qth_setLayoutParams(layout, 15, 15);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new QLabel(caption, &dialog));
    auto* edit = new QLineEdit(getName(), &dialog);
    layout->addWidget(edit);
    layout->addSpacing(10);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(15, 15, 15, 15);
    auto* ok = new QPushButton(tr("Ok"), &dialog);
    auto* cancel = new QPushButton(tr("Cancel"), &dialog);
    row->addStretch(100);
    row->addWidget(ok, 1, Qt::AlignVCenter);
    row->addStretch(100);
    row->addWidget(cancel, 1, Qt::AlignVCenter);
    row->addStretch(100);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    // Displays kept on top could cover the modal dialog, so they step down until it closes.
    SubstitutableWidget::moveDisplaysOnTop(false);
    const int result = qth_execDialog(&dialog);
    SubstitutableWidget::moveDisplaysOnTop(true);
    if (result == QDialog::Accepted) {
        // The text is stored even if it makes no valid file name; updateDisplay then colours the
        // name field and makeSnapshot refuses to store.
        snapshotName->setValue(edit->text());
        updateDisplay();
    }
    return getName();
}

// Entries are reloaded from the guards because a dialog that took the controls may have deleted
// them; such an entry is null.
QWidget* const* SnapshotMgr::getControls() {
    updateDisplay();
    for (int k = 0; k < ControlCount; ++k) controls[k] = controlGuards[k].data();
    return controls;
}

// The label belongs to parent. The manager only lists it, and onIndicatorDelete takes it off the
// list when parent destroys it.
QLabel* SnapshotMgr::getIndicator(QWidget* parent) {
    auto* label = new QLabel(parent);
    QPixmap picture(snapshotd_xpm);
    picture.setMask(picture.createHeuristicMask());
    label->setPixmap(picture);
    label->show();
    indicators.append(label);
    connect(label, &QObject::destroyed, this, &SnapshotMgr::onIndicatorDelete);
    updateIndicator();
    return label;
}

void SnapshotMgr::onIndicatorDelete(QObject* indicator) {
    // The label is half destroyed: compare addresses only.
    for (int k = indicators.size() - 1; k >= 0; --k)
        if (static_cast<QObject*>(indicators[k]) == indicator) indicators.removeAt(k);
}

// Arming actions do not count: the picture appears only once a store itself is waiting, for
// instance after the secondary trigger was armed.
bool SnapshotMgr::indicatorsShown() const {
    return std::any_of(actions.begin(), actions.end(), [](const auto& d) {
        return d->action == ActStoreOnce || d->action == ActStoreAlways;
    });
}

void SnapshotMgr::showIndicators(bool on) {
    for (QLabel* label : indicators) label->setVisible(on);
}

void SnapshotMgr::updateIndicator() {
    showIndicators(indicatorsShown());
}

void SnapshotMgr::setTriggerReaction(StoreTrigger trigger, StoreAction action,
                                     SnapshotRequester* requester, QString prefix, int seqNo,
                                     StoreTrigger secondary) {
    if (trigger == TrgNone) return;
    // Arming again with the same requester, trigger and action replaces the old entry, so one
    // trigger does not store twice.
    clearTriggerReaction(requester, trigger, action);
    actions.push_back(std::make_unique<ActionDescriptor>(
        ActionDescriptor{trigger, secondary, action, folder(), getFullName(), std::move(prefix),
                         seqNo, getRequestedTypes(), requester}));
    updateIndicator();
}

// TrgNone and ActAny act as wildcards, but the requester must always match. The trigger is
// compared as a whole key: clearing 1 leaves an entry armed as 49 alone. A requester has to be
// cleared here before it is freed, because executeTrigger calls it.
void SnapshotMgr::clearTriggerReaction(SnapshotRequester* requester, StoreTrigger trigger,
                                       StoreAction action) {
    for (auto it = actions.begin(); it != actions.end();) {
        const ActionDescriptor& d = **it;
        traceTrace("ActionList trg %d Act %d", d.trigger, int(d.action));
        if (d.requester == requester && (trigger == TrgNone || d.trigger == trigger) &&
            (action == ActAny || d.action == action))
            it = actions.erase(it);
        else
            ++it;
    }
    updateIndicator();
}

// Arms the one-shot store that an arming action stands for. Name and types are read afresh, while
// folder, prefix and number come from the descriptor.
void SnapshotMgr::setSecondaryTriggerReaction(const ActionDescriptor& d) {
    if (d.secondaryTrigger == TrgNone) return;
    actions.push_back(std::make_unique<ActionDescriptor>(
        ActionDescriptor{d.secondaryTrigger, TrgNone, ActStoreOnce, d.folder, getFullName(),
                         d.prefix, d.seqNo, getRequestedTypes(), d.requester}));
    updateIndicator();
}

void SnapshotMgr::executeTrigger(StoreTrigger trigger, int parameter) {
    const int key = triggerKey(trigger, parameter);
    // Second-stage stores are collected and armed after the loop, so one whose secondary trigger
    // equals the current key waits for the next occurrence instead of running in this pass.
    std::vector<ActionDescriptor> toArm;
    for (size_t k = 0; k < actions.size();) {
        ActionDescriptor* d = actions[k].get();
        if (d->trigger != key) {
            ++k;
            continue;
        }
        // Hidden while the store runs; updateIndicator at the end shows them again if a store is
        // still armed.
        showIndicators(false);
        if (d->action == ActStoreOnce || d->action == ActStoreAlways)
            makeSnapshot(*d);
        else
            toArm.push_back(*d);
        // The copy in toArm was taken before this, so it keeps the old number: an entry at 7 arms
        // a store for 007 and itself moves on to what the requester returns. This must also come
        // before the erase, which frees d.
        if (d->requester) d->seqNo = d->requester->updateSequenceNumber(d->seqNo);
        if (d->action == ActStoreAlways || d->action == ActArmAlways)
            ++k;
        else
            actions.erase(actions.begin() + long(k));
    }
    for (const ActionDescriptor& d : toArm) setSecondaryTriggerReaction(d);
    updateIndicator();
}

void SnapshotMgr::executeTriggerGlobally(StoreTrigger trigger, int parameter) {
    // A copy: a store may create or destroy managers.
    const QList<SnapshotMgr*> all = _snapshotList;
    // Pointers in the copy may have died meanwhile, so each is looked up in the live list before
    // it is used.
    for (SnapshotMgr* m : all)
        if (_snapshotList.contains(m)) m->executeTrigger(trigger, parameter);
}

void SnapshotMgr::provokeTrigger() {
    if (provider) provider->provokeFullTrigger();
}

bool SnapshotMgr::startContinousStore(bool on, QString prefix, int seqNo) {
    QString base;
    // 16 is the bit of ContinuousBox. If it is not requested, or on is false, startLogging gets an
    // empty base.
    if (on && (getRequestedTypes() & 16)) {
        if (refusedName(getFullName(), prefix)) return false;
        base = makeBasename(folder(), getFullName(), prefix, seqNo);
        if (base.isEmpty()) return false;
    }
    if (!provider) return true;
    QString message;
    const bool ok = provider->startLogging(base, &message);
    if (!message.isEmpty()) provider->postMessage(message, -1, ok ? 0 : 2);
    return ok;
}

// An empty name passes, as all_of is true for an empty range.
bool SnapshotMgr::validName(const QString& name) {
    return std::all_of(name.begin(), name.end(), nameChar);
}

bool SnapshotMgr::refusedName(const QString& name, const QString& prefix) {
    if (validName(name) && validName(prefix)) return false;
    // Names from profiles and product files must not steer files elsewhere.
    if (provider)
        provider->postMessage(
            tr("Snapshot not stored: \"%1\" holds characters a file name must not hold.")
                .arg(validName(name) ? prefix : name),
            -1, 2);
    return true;
}

// True means saved, or, with storeAsync, that the thread was started; the outcome of such a save
// is reported later by customEvent. With no copy, too little memory or no thread, it falls back to
// saving directly.
bool SnapshotMgr::makeSnapshot(const ActionDescriptor& d) {
    // Nothing can be written without a provider.
    if (!provider || refusedName(d.name, d.prefix)) return false;
    const QString base = makeBasename(d.folder, d.name, d.prefix, d.seqNo);
    if (base.isEmpty()) return false;
    const GPlugin::PrefData* p = prefs ? prefs : GPlugin::_prefs;
    if (*p->storeAsync) {
        SnapshotBuffer* buffer = nullptr;
        try {
            buffer = provider->snapshotData(d.types);
        } catch (const OomError&) {
            provider->postMessage(tr("Can't store in background task - not enough memory"), -1, 2);
        }
        if (buffer) {
            buffer->name = getName();
            // The thread owns the buffer from here on, so deleting the thread after a failed
            // launch frees both.
            auto* thread = new SnapshotThread(this, provider, base, d.types, buffer);
            if (thread->launch()) {
                threads.push_back(thread);
                return true;
            }
            // No thread to be had: the save is done here, from the live data.
            delete thread;
        }
    }
    QString message;
    const bool ok = provider->saveSnapshot(base, d.types, nullptr, &message);
    if (!message.isEmpty()) provider->postMessage(message, -1, ok ? 0 : 2);
    return ok;
}

void SnapshotMgr::waitForAllSaves() {
    // The threads stay in their lists; customEvent or the destructor removes and deletes them.
    for (SnapshotMgr* m : _snapshotList)
        for (SnapshotThread* t : m->threads) t->wait();
}

void SnapshotMgr::customEvent(QEvent* event) {
    posted.load(std::memory_order_acquire);
    if (event->type() != ThreadEndEvent::TYPE) return QObject::customEvent(event);
    SnapshotThread* thread = static_cast<ThreadEndEvent*>(event)->thread;
    auto it = std::find(threads.begin(), threads.end(), thread);
    if (it == threads.end()) return;
    threads.erase(it);
    // The event is posted from inside run(), so the thread may still be on its way out; deleting
    // it before it has ended would pull the object from under it.
    thread->wait();
    if (!thread->message.isEmpty()) provider->postMessage(thread->message, -1, thread->ok ? 0 : 2);
    delete thread;
}

// Folder "snaps", prefix "Disp", number 7 and name "Ch1" give "snaps/Disp_007-Ch1" before the
// separators are made native. Three digits are a minimum: 1000 is written in full.
QString SnapshotMgr::makeBasename(QString folder, QString name, QString prefix, int seqNo) {
    if (!folder.isEmpty()) folder = QDir::toNativeSeparators(folder + QLatin1Char('/'));
    return folder + prefix + QLatin1Char('_') +
           QStringLiteral("%1").arg(seqNo, 3, 10, QLatin1Char('0')) + QLatin1Char('-') + name;
}

QString SnapshotMgr::completeFilename(QString base, QString extension, QString suffix) {
    QString name = base;
    if (!suffix.isEmpty()) name += QLatin1Char('-') + suffix;
    if (!extension.isEmpty()) name += QLatin1Char('.') + extension.toLower();
    auto result = [](const QString& n) {
        return QDir::toNativeSeparators(QFileInfo(n).absoluteFilePath());
    };
    if (!QFileInfo::exists(name)) return result(name);
    // Searching starts behind the last separator, so a dash or dot in a folder name cannot attract
    // the marker. With no separator, -1 + 1 gives 0.
    const int fileStart =
        int(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QDir::separator()))) + 1;
    // The marker goes before the first dash, else before the dot, else at the end: a taken
    // "Disp_007-Ch1.csv" becomes "Disp_007[1]-Ch1.csv".
    int at = name.indexOf(QLatin1Char('-'), fileStart);
    if (at < 0) at = name.indexOf(QLatin1Char('.'), fileStart);
    if (at < 0) at = name.size();
    for (int k = 1; k <= 999; ++k) {
        QString candidate = name;
        candidate.insert(at, QStringLiteral("[%1]").arg(k));
        if (!QFileInfo::exists(candidate)) return result(candidate);
    }
    return QString();
}

bool SnapshotMgr::checkSnapshotName() {
    const QString full = getFullName();
    // updateDisplay and edited call this often, so the disk is touched only when the full name has
    // changed.
    if (nameChecked && full == checkedName) return nameValid;
    nameChecked = true;
    checkedName = full;
    nameValid = validName(full);
    if (nameValid) {
        // A file of our own that did not exist before: nothing there is
        // opened, truncated or removed.
        const QString probe =
            completeFilename(makeBasename(folder(), full, QStringLiteral("TEST"), 1),
                             QStringLiteral("ext"), QString());
        QFile file(probe);
        // NewOnly makes open fail if the file already exists, so the remove below can only hit the
        // file created here.
        nameValid = !probe.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        if (nameValid) {
            file.close();
            file.remove();
        }
    }
    if (nameEdit) qth_setWidgetColor(nameEdit, nameValid ? Qt::white : Qt::red, false);
    return nameValid;
}

// Runs on a change to any control and rebuilds the whole type mask: graphic and binary ticked give
// 1 | 4 = 5. The provider hears only of changed types, not of a changed name.
void SnapshotMgr::edited() {
    const int before = getTypes();
    if (nameEdit) snapshotName->setValue(nameEdit->text());
    checkSnapshotName();
    int types = 0;
    for (int k = 0; k < NameEdit; ++k)
        if (auto* box = qobject_cast<QCheckBox*>(controlGuards[k].data()); box && box->isChecked())
            types |= 1 << k;
    snapshotTypes->setValue(types);
    if (types != before && provider) provider->onSnapshotChange();
}

void SnapshotMgr::changeSetting(QString, QString) {
    updateDisplay();
}

void SnapshotMgr::updateDisplay() {
    checkSnapshotName();
    // Without the block, setText and setChecked would call edited, which would write
    // half-refreshed controls back into the settings.
    for (const auto& w : controlGuards)
        if (w) w->blockSignals(true);
    // setText moves the cursor to the end, so it is skipped when the text already matches, as it
    // does while the user types.
    if (nameEdit && nameEdit->text() != getName()) nameEdit->setText(getName());
    const int types = getTypes();
    for (int k = 0; k < NameEdit; ++k)
        if (auto* box = qobject_cast<QCheckBox*>(controlGuards[k].data()))
            box->setChecked(types & (1 << k));
    for (const auto& w : controlGuards)
        if (w) w->blockSignals(false);
}
