/*
 * Builds one display area, a channel bar above a chain of plug-ins, and ties that chain to one
 * channel at a time. The stored channel number tells which channel holds the page; setChannelNo
 * and changeChannel change it together with the channel's own page list. The setters call
 * updateDisplay, which works out the selector's rows and the visible parts of the bar afresh. A
 * rebuild may pick another channel, so updateDisplay and changeChannel can call each other, with a
 * bound on the depth. Signals of the plug-ins leave again as signals of the page.
 */
#include "display/framework/viewpage.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "display/detail/snapshoticons.h"
#include "display/framework/channel.h"
#include "display/framework/snapshotmgr.h"
#include "display/framework/snapshotrequester.h"
#include "util/enummap.h"
#include "util/qthelpers.h"
#include "util/savable.h"

namespace {

// The channel selector is never narrower than this, whatever it holds.
constexpr int MIN_SELECTOR_WIDTH = 120;

}  // namespace

ViewPage::ViewPage(QWidget* parent, QString caption, const QMap<int, DataGroup>& groups,
                   bool leftAlign)
    : QFrame(parent), dataGroups(&groups) {
    channelNumber = new Savable(this, QStringLiteral("ChannelNumber"), caption, true);
    channelNumber->setValue(-1);
    channelNumber->setValueDefault();
    // Connected once the default -1 is in place, so setting it cannot reach changeSetting, which
    // would work on a page that has no selector and no layouts yet.
    connect(channelNumber, &Savable::notifyChanged, this, &ViewPage::changeSetting);
    requester = new SnapshotRequester(caption, groups, this, this);

    auto* pageLayout = new QVBoxLayout(this);
    pluginLayout = pageLayout;
    channelBar = new QFrame(this);
    captionLabel = new QLabel(caption, channelBar);
    captionLabel->hide();
    channelCombo = new QComboBox(channelBar);
    snapshotNowButton = new QPushButton(channelBar);
    snapshotNextButton = new QPushButton(channelBar);
    snapshotAlwaysButton = new QPushButton(channelBar);
    outputConfigButton = new QPushButton(channelBar);
    snapshotNowButton->setIcon(qth_makeIcon(snapshot_xpm));
    snapshotNextButton->setIcon(qth_makeIcon(snapshotd_xpm));
    snapshotAlwaysButton->setIcon(qth_makeIcon(snapshotp_xpm));
    outputConfigButton->setIcon(qth_makeIcon(channels_xpm));
    qth_setLayoutParams(pluginLayout, 0, 0);

    // The plug-ins get a column of stretch 10 beside an empty stretch of 100, which keeps them to
    // the left. The outer layout is remembered so that addPlugin can leave the column again;
    // without leftAlign it stays null and there is nothing to leave.
    if (leftAlign) {
        auto* row = new QHBoxLayout;
        qth_setLayoutParams(row, 0, 0);
        pageLayout->addLayout(row);
        auto* column = new QVBoxLayout;
        qth_setLayoutParams(column, 0, 0);
        row->addLayout(column, 10);
        row->addStretch(100);
        pluginLayout = column;
        outerLayout = pageLayout;
    }

    // Taken after the icons are set, because they count in the size hint; the four buttons become
    // squares of this side.
    const int side = snapshotNowButton->sizeHint().height();
    for (QPushButton* b :
         {snapshotNowButton, snapshotNextButton, snapshotAlwaysButton, outputConfigButton})
        b->setFixedSize(side, side);
    snapshotAlwaysButton->setCheckable(true);

    // The bar goes in front of the plug-in widgets.
    pageLayout->insertWidget(0, channelBar);
    channelBarLayout = new QHBoxLayout(channelBar);
    // The client's controls join the selector in this row; each keeps its gap.
    qth_setLayoutParams(channelBarLayout, 3, GPlugin::controlSpacing());
    channelBarLayout->addWidget(channelCombo, 1);
    channelBarLayout->addStretch(1000);
    auto* buttons = new QHBoxLayout;
    qth_setLayoutParams(buttons, 0, 0);
    for (QPushButton* b :
         {snapshotNowButton, snapshotNextButton, snapshotAlwaysButton, outputConfigButton})
        buttons->addWidget(b);
    channelBarLayout->addLayout(buttons, 1);
    channelBarLayout->addStretch(1000);

    channelCombo->setMinimumWidth(MIN_SELECTOR_WIDTH);
    // The channels it offers change with the channel list: it keeps the width of the widest.
    channelCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    channelCombo->setToolTip(tr("Data source for the display (select channel)"));
    snapshotNowButton->setToolTip(tr("Store data to files immediately"));
    snapshotNextButton->setToolTip(tr("Store data to files\nwhen complete next time"));
    snapshotAlwaysButton->setToolTip(tr("Store data to files\nalways when complete"));
    outputConfigButton->setToolTip(tr("Configure data output of displayed group"));
    channelBar->setToolTip(tr("Channel ") + channelNumber->getValue());
    channelBar->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    channelBar->setMaximumHeight(channelBar->sizeHint().height());
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);

    // Qt sends activated for a choice by the user and not for setCurrentIndex, so the rows that
    // rebuildCombobox picks do not arrive here as a user's choice.
    connect(channelCombo, QOverload<int>::of(&QComboBox::activated), this,
            [this](int) { changeChannel(true); });
    connect(snapshotNowButton, &QPushButton::clicked, requester,
            &SnapshotRequester::requestImmediate);
    connect(snapshotNextButton, &QPushButton::clicked, requester,
            &SnapshotRequester::requestDelayed);
    connect(snapshotAlwaysButton, &QPushButton::toggled, requester,
            &SnapshotRequester::requestPerm);
    connect(outputConfigButton, &QPushButton::clicked, this, &ViewPage::channelDialog);
}

ViewPage::~ViewPage() {
    emit closing();
    // A channel must not keep a page that is gone.
    if (Channel* c = findChannelObject(getChannelNo())) c->removePage(this);
    delete firstPlugin;
    firstPlugin = nullptr;
}

void ViewPage::closeEvent(QCloseEvent* event) {
    emit closing();
    // The destructor emits closing as well; without this cut, a page that is closed first and
    // deleted later would report it twice to the same receivers.
    disconnect(this, &ViewPage::closing, nullptr, nullptr);
    event->accept();
}

QPushButton* ViewPage::getSnapshotButton(int k) const {
    QPushButton* const all[] = {snapshotNowButton, snapshotNextButton, snapshotAlwaysButton,
                                outputConfigButton};
    return k >= 0 && k < 4 ? all[k] : nullptr;
}

// A stored text that is no integer counts as no channel, like the default the constructor sets.
int ViewPage::getChannelNo() const {
    bool ok = false;
    const int n = channelNumber->getValue().toInt(&ok);
    return ok ? n : -1;
}

void ViewPage::storeChannel(int channel) {
    channelNumber->setValue(channel);
    channelBar->setToolTip(tr("Channel ") + QString::number(channel));
}

// A missing value is passed as an empty string: three keys with two values give the third key an
// empty one. The options come before addReceiver, since that puts the widget into whatever
// pluginLayout is by then.
GPlugin* ViewPage::addPlugin(QString type, QString name, QStringList keys, QStringList values) {
    GPlugin* p = GPlugin::createPlugin(type, this, name);
    if (!p) return nullptr;
    for (int i = 0; i < keys.size(); ++i) {
        const QString value = i < values.size() ? values[i] : QString();
        // Moves this plug-in and the later ones out of the left column; widgets already in the
        // column stay there. Clearing outerLayout makes it a single step without return. The key
        // still goes to the plug-in as well.
        if (keys[i].toLower() == QLatin1String("leftalign") && value == QLatin1String("0") &&
            outerLayout) {
            pluginLayout = outerLayout;
            outerLayout = nullptr;
        }
        p->setOption(keys[i], value);
    }
    addReceiver(p);
    p->setIndex(getChannelNo());
    return p;
}

// Appends at the tail, so the chain keeps the order of the addPlugin calls. The search signals
// cross over: a search by a plug-in leaves the page as searchPluginIn, and what comes in on
// searchPluginOut reaches checkForPartner of each plug-in.
void ViewPage::addReceiver(GPlugin* p) {
    if (!firstPlugin) {
        firstPlugin = p;
    } else {
        GPlugin* tail = firstPlugin;
        while (tail->getSuccessor()) tail = tail->getSuccessor();
        tail->setSuccessor(p);
    }
    if (QWidget* w = p->getWidget()) {
        // A display of fixed size (a number, a counter) sits in the middle of the
        // room the page gets instead of in its top left corner.
        const bool fixed = w->minimumSize() == w->maximumSize();
        pluginLayout->addWidget(w, 0, fixed ? Qt::AlignCenter : Qt::Alignment());
        setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    }
    connect(p, &GPlugin::pointSelected, this, &ViewPage::pointSelected);
    connect(p, &GPlugin::rangeSelected, this, &ViewPage::rangeSelected);
    connect(p, &GPlugin::angleSelected, this, &ViewPage::angleSelected);
    connect(p, &GPlugin::pathSelected, this, &ViewPage::pathSelected);
    connect(p, &GPlugin::gridSelected, this, &ViewPage::gridSelected);
    connect(p, &GPlugin::statusChanged, this, &ViewPage::statusChanged);
    connect(p, &GPlugin::sendGenericTelegram, this, &ViewPage::genericTel);
    connect(p, &GPlugin::searchPartner, this, &ViewPage::searchPluginIn);
    connect(this, &ViewPage::searchPluginOut, p, &GPlugin::checkForPartner);
    connect(p, &GPlugin::requestLastFrame, this, &ViewPage::replayLastFrame);
    connect(p, &GPlugin::broadcastData, this, &ViewPage::broadcastData);
    // By this mark updateSnapshotMgrs later finds the page's own managers in the global list.
    if (SnapshotMgr* m = p->getSnapshotManager()) m->setDisplay(this);
}

QStringList ViewPage::getPlugins() const {
    QStringList names;
    for (GPlugin* p = firstPlugin; p; p = p->getSuccessor())
        names << (p->getDescriptor() ? p->getDescriptor()->name : QString());
    return names;
}

int ViewPage::getStretch() const {
    int sum = 0;
    for (GPlugin* p = firstPlugin; p; p = p->getSuccessor()) sum += p->getStretch();
    return sum;
}

// Joins the parts the group asks for. Channel 3 named abc in a group G with number, name and group
// switched on reads 3: abc (G). If the group shows sample times and the count is above 0, the
// bracket holds the count times 2.5 as a formatted value instead, so a count of 4 stands for 10. A
// signal whose caption comes back as a question mark is shown by its number.
QString ViewPage::buildChannelDescriptor(const DataGroup* group, int channel, QString name,
                                         int sampleTimeCount, int signal, QString signalList) {
    if (!group) return name;
    QString text;
    if (group->descrNumber) text += QString::number(channel) + QStringLiteral(": ");
    if (group->descrName) text += name;
    if (group->descrSignal) {
        const QString caption = EnumMap::extractCaption(signalList, signal);
        text += caption == QLatin1String("?") ? QStringLiteral("Signal %1").arg(signal) : caption;
    }
    if (group->descrGroup) {
        const QString t = group->showSampleTime && sampleTimeCount > 0
                              ? GPlugin::formatValue(sampleTimeCount * 2.5, 0x47E, 0, ' ', 4, 'g')
                              : group->name;
        text += QStringLiteral(" (") + t + QLatin1Char(')');
    }
    // A group that names no caption words (most products' groups) still needs a
    // readable entry: the channel's own name, as without a group.
    return text.isEmpty() ? name : text;
}

QString ViewPage::makeChannelDescr(const Channel* c) const {
    auto g = dataGroups->constFind(c->getDataGroup());
    return buildChannelDescriptor(g == dataGroups->constEnd() ? nullptr : &*g, c->getNumber(),
                                  c->getSnapshotName(), c->pointCount, c->signalSource, signalList);
}

bool ViewPage::visible(const DataGroup* g) const {
    return g && !g->hidePage && !g->suppressed;
}

// With pageFirst a group set by setDataGroup wins over the channel's; without it the channel's
// group counts and the page's is the fallback while there is no channel object. A page set to
// group 2 on a channel of group 5 thus gives 2 or 5. An id that is not in the map gives null.
const DataGroup* ViewPage::findDataGroup(bool pageFirst) const {
    const int c = getChannelNo();
    int id;
    if (c >= 0 && c < channels.size()) {
        const Channel* ch = channels[c];
        const int channelGroup = ch ? ch->getDataGroup() : -1;
        if (pageFirst)
            id = pageDataGroup >= 0 ? pageDataGroup : channelGroup;
        else
            id = ch ? channelGroup : std::max(pageDataGroup, -1);
    } else {
        id = std::max(pageDataGroup, -1);
    }
    auto g = dataGroups->constFind(id);
    return g == dataGroups->constEnd() ? nullptr : &*g;
}

// Gives null also for a channel that has been deleted since the list was set, as the entries are
// QPointers.
Channel* ViewPage::findChannelObject(int channel) const {
    return channel >= 0 && channel < channels.size() ? channels[channel].data() : nullptr;
}

// All comes only from an explicit setSelectMode; a group can only choose between Restricted and
// Hidden.
ViewPage::ChannelSelectMode ViewPage::getEffectiveSelectMode() const {
    if (selectMode != FromDataGroup) return selectMode;
    const DataGroup* g = findDataGroup(false);
    if (visible(g)) return g->showChannels ? Restricted : Hidden;
    return Restricted;
}

// A hidden or suppressed group is not remembered, so the selector goes on offering the last group
// that was visible.
void ViewPage::takeLastDataGroup() {
    const DataGroup* g = findDataGroup(false);
    if (visible(g)) lastDataGroup = g->id;
}

// Lists the enabled channels of one group, or of every group in mode All; a requested channel is
// listed even when it is disabled or belongs elsewhere. The row picked at the end may change the
// page's channel. comboChannels translates a row into a channel number and must grow in step with
// the combo box.
void ViewPage::rebuildCombobox() {
    channelCombo->clear();
    comboChannels.clear();
    const ChannelSelectMode m = getEffectiveSelectMode();
    int g = pageDataGroup;
    if (g < 0) {
        if (requestedChannel >= 0) takeLastDataGroup();
        if (lastDataGroup >= 0) g = lastDataGroup;
    }
    const int stored = getChannelNo();
    // Candidate rows, -1 for none: F is the requested and E the stored channel inside the group, C
    // a channel of the group, D the requested and G the stored one wherever they belong. With
    // channels 4 and 6 of the group in rows 0 and 1, 4 stored and 6 requested, F is 1 and beats E
    // at 0, so the page moves to 6.
    int C = -1, E = -1, F = -1, D = -1, G = -1;
    for (int i = 0; i < channels.size(); ++i) {
        const Channel* ch = channels[i];
        if (!ch) continue;
        const bool inGroup = ch->getDataGroup() == g;
        const bool candidate = inGroup || m == All || i == requestedChannel;
        if (!candidate || !(ch->getEnabled() || i == requestedChannel)) continue;
        const int r = channelCombo->count();
        channelCombo->addItem(makeChannelDescr(ch));
        comboChannels.append(i);
        if (inGroup) {
            C = r;
            if (i == stored) E = r;
            if (i == requestedChannel) F = r;
        }
        if (i == requestedChannel) D = r;
        if (i == stored) G = r;
    }
    // Without change the page is on that channel already and only the row is set; with it,
    // changeChannel attaches the page.
    auto select = [this](int row, bool change) {
        channelCombo->setCurrentIndex(row);
        if (change) changeChannel(false);
    };
    if (F >= 0)
        select(F, true);
    else if (E >= 0)
        select(G, false);
    else if (C >= 0)
        select(C, true);
    else if (D >= 0)
        select(D, true);
    else if (G >= 0)
        select(G, false);
    else if (channelCombo->count() > 0)
        select(0, true);
    // A stretched widget is given no more than its minimum width when the
    // stretches beside it are larger: the minimum holds the widest channel.
    channelCombo->setMinimumWidth(std::max(MIN_SELECTOR_WIDTH, channelCombo->sizeHint().width()));
    if (firstPlugin) firstPlugin->setIndex(getChannelNo());
}

void ViewPage::updateDisplay() {
    // A channel change inside the rebuild runs updateDisplay again; one
    // nested rebuild settles it, a deeper one could only repeat it.
    if (rebuildDepth < 2) {
        ++rebuildDepth;
        rebuildCombobox();
        --rebuildDepth;
    }
    int a = controlFlags;
    const DataGroup* p = findDataGroup(true);
    // Bit 1 leaves the three controls to the group, whose flags become the bits 2, 4 and 8: source
    // and average give 2 + 8 = 10. showChannelControls stores these bits without bit 1 and so
    // overrides the group until setDataGroup sets it again.
    if (visible(p) && (a & 1)) a = p->showSource * 2 + p->showSampleTime * 4 + p->showAverage * 8;
    const ChannelSelectMode mode = selectMode;
    bool selector;
    if (mode == FromDataGroup) {
        const DataGroup* own = findDataGroup(false);
        selector = !(visible(own) && !own->showChannels);
    } else {
        selector = mode != Hidden;
    }
    // 16 stands for the selector and 32 for the buttons. The bar goes away when no bit is left,
    // for example in mode Hidden with the buttons off and showChannelControls called with three
    // times false.
    const int v = a | (selector ? 16 : 0) | (showButtons ? 32 : 0);
    channelBar->setVisible(v != 0);
    channelCombo->setVisible(v & 16);
    for (QPushButton* b :
         {snapshotNowButton, snapshotNextButton, snapshotAlwaysButton, outputConfigButton})
        b->setVisible(v & 32);
    if (sourceWidget) sourceWidget->setVisible(v & 2);
    if (sampleTimeWidget) sampleTimeWidget->setVisible(v & 4);
    if (averageWidget) averageWidget->setVisible(v & 8);
}

// Switches at once if the selector offers the channel. Otherwise the number is kept as a request,
// so it may be set before the channel list arrives; the rebuilds list it once such a channel
// exists. The new number is stored before channelChange goes out, because a receiver may ask the
// page for it.
void ViewPage::setChannelNo(int n) {
    if (findChannelObject(n) && n != getChannelNo() && comboChannels.contains(n)) {
        if (Channel* old = findChannelObject(getChannelNo())) old->removePage(this);
        channels[n]->addPage(this);
        storeChannel(n);
        takeLastDataGroup();
        emit channelChange(n);
        updateDisplay();
        if (firstPlugin) firstPlugin->setIndex(n);
    }
    if (getChannelNo() != n) requestedChannel = n;
    updateDisplay();
    updateSnapshotMgrs();
}

void ViewPage::changeChannel(bool byUser) {
    // A choice by the user drops the pending request and the fixed page group, so that the next
    // rebuild does not undo it. Calls from the rebuild pass false and keep both.
    if (byUser) {
        requestedChannel = -1;
        pageDataGroup = -1;
    }
    const int r = channelCombo->currentIndex();
    if (r >= comboChannels.size()) return;
    const int a = r < 0 ? -1 : comboChannels[r];
    Channel* next = findChannelObject(a);
    const int stored = getChannelNo();
    // True when there is nothing to detach from: the page has no channel, or the row is the
    // channel it already has. The second case returns below with nothing changed.
    bool attach;
    if (a >= 0 && a < channels.size()) {
        attach = a == stored || stored < 0;
    } else {
        if (a == stored || stored < 0) return;
        attach = false;
        next = nullptr;
    }
    bool done = false;
    // Going from channel 4 to 6 first takes the page off 4 and stores -1, then attaches it to 6
    // below.
    if (!attach) {
        if (Channel* old = findChannelObject(stored)) {
            old->removePage(this);
            storeChannel(-1);
            // With nothing to attach to, the page is left without a channel.
            done = !(next && a != getChannelNo());
        }
    }
    if (!done) {
        if (!next || a == getChannelNo()) return;
        next->addPage(this);
        storeChannel(a);
    }
    takeLastDataGroup();
    updateDisplay();
    updateSnapshotMgrs();
    emit channelChange(getChannelNo());
}

// Without a known group the requester keeps its earlier name and group, and without a channel the
// managers keep their earlier input.
void ViewPage::updateSnapshotMgrs() {
    if (const DataGroup* g = findDataGroup(false)) {
        requester->setName(g->abbrev);
        requester->setDataGroup(g->id);
    }
    if (Channel* c = findChannelObject(getChannelNo()))
        for (SnapshotMgr* m : SnapshotMgr::_snapshotList)
            if (m->getDisplay() == this) m->setInput(c->getSnapshotMgr());
}

void ViewPage::setDataGroup(int group) {
    controlFlags = 1;
    pageDataGroup = group;
    updateSnapshotMgrs();
    updateDisplay();
}

void ViewPage::setSelectMode(ChannelSelectMode mode) {
    selectMode = mode;
    updateDisplay();
}

void ViewPage::showSnapshotButtons(bool show) {
    showButtons = show;
    updateDisplay();
}

void ViewPage::setSignalList(QString list) {
    signalList = std::move(list);
    updateDisplay();
}

void ViewPage::showChannelControls(bool source, bool sampleTime, bool average) {
    controlFlags = average * 8 + sampleTime * 4 + source * 2;
    updateDisplay();
}

// The rebuild may attach the page at once, for example to a channel requested before the list
// came, so the snapshot managers are updated after it.
void ViewPage::setChannelList(const QVector<Channel*>& list) {
    channels.clear();
    for (Channel* c : list) channels.append(c);
    updateDisplay();
    updateSnapshotMgrs();
}

// Each widget may be null. They stay hidden until updateDisplay has decided on them, and
// channelChange is sent again so that whoever serves the new controls hears the current channel.
void ViewPage::setChannelControlWidgets(QWidget* source, QWidget* sampleTime, QWidget* average) {
    sourceWidget = source;
    sampleTimeWidget = sampleTime;
    averageWidget = average;
    if (source) source->setToolTip(tr("Data source for the display"));
    if (sampleTime) sampleTime->setToolTip(tr("Sample Time for the data source"));
    if (average) average->setToolTip(tr("Average control for the data source"));
    for (QWidget* w : {average, sampleTime, source}) {
        if (!w) continue;
        w->setParent(channelBar);
        w->hide();
        channelBarLayout->addWidget(w, 1);
    }
    if (source) source->setMinimumWidth(120);
    updateDisplay();
    if (getChannelNo() >= 0) emit channelChange(getChannelNo());
}

void ViewPage::channelDialog() {
    const DataGroup* g = findDataGroup(false);
    emit channelDialogRequestByDGroup(g ? g->id : 0);
}

void ViewPage::replayLastFrame() {
    if (Channel* c = findChannelObject(getChannelNo())) c->replayFrame(firstPlugin);
}

// setChannelNo takes the stored number for the channel to leave and does not switch when it equals
// the new one, so the setting is restored before the call. Text that is no integer selects no
// channel.
void ViewPage::changeSetting(QString, QString value) {
    bool ok = false;
    const int n = value.toInt(&ok);
    channelNumber->restore();
    if (ok) setChannelNo(n);
}
