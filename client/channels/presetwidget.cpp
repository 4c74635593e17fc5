/*
 * Shows a table of snapshot presets, with a row per preset and a column of tick boxes per data
 * group or channel. Reports from the channel widget add and remove columns through
 * onChannelChange(); the tick boxes edit each preset's selection, which requestSnapshot() hands to
 * that preset's SnapshotRequester. Columns and tick boxes are matched by position, so columns
 * change through addColumn() and removeColumn(), which keep both in step. They leave the layout to
 * updateWidget(), which also announces the change. Presets are saved to and loaded from either a
 * document node or the settings.
 */
#include "client/channels/presetwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>
#include <algorithm>

#include "base/trace.h"
#include "client/channels/channelsupervisor.h"
#include "client/channels/channelwidget.h"
#include "client/channels/images/cycle.xpm"
#include "client/panels/xpmstore.h"
#include "display/framework/snapshotrequester.h"
#include "display/framework/viewpage.h"
#include "util/docnode.h"
#include "util/qthelpers.h"

namespace {

// Rows 0 to 2 hold the column headers and columns 0 to 3 hold delete button, name, file number and
// reset button. Preset 0 therefore sits in row 3 and its first tick box in column 4.
const int firstPresetRow = 3;
const int firstTickColumn = 4;

QPushButton* squareButton(QWidget* parent, const QIcon& icon, const QString& tip) {
    auto* b = new QPushButton(parent);
    b->setIcon(icon);
    b->setToolTip(tip);
    b->setFixedSize(PresetWidget::buttonSide(), PresetWidget::buttonSide());
    b->setAutoDefault(false);
    return b;
}

QIcon storeIcon(const char* name) {
    return QIcon(xpmStoreFindPixmap(QString::fromLatin1(name), QString()));
}

// Channel -1 stands for a whole group, so {3, -1} and {3, 0} are different entries.
bool sameEntry(const DataGroup::FragDGroupId& a, const DataGroup::FragDGroupId& b) {
    return a.dGroup == b.dGroup && a.channelNo == b.channelNo;
}

// Text that is no number counts as 0, with a trace only if the caller says where it came from.
int readNumber(const QString& text, const QString& where, bool* fellBack) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok) {
        *fellBack = true;
        if (!where.isEmpty())
            traceTrace("Presets %s: \"%s\" in the data groups is no number, read as 0",
                       qth_q2s(where).c_str(), qth_q2s(text).c_str());
        return 0;
    }
    return n;
}

// "file, line n" of a profile element, for the traces of its fallbacks.
QString whereOf(const DocNode* node) {
    return QStringLiteral("%1, line %2")
        .arg(QString::fromLatin1(node->source.c_str()))
        .arg(node->line);
}

}  // namespace

// ---- HeaderInfo ----

HeaderInfo::HeaderInfo(PresetWidget* owner, const QString& title, const QString& subTitle,
                       int position, int dGroup, int channel)
    : QObject(owner),
      owner(owner),
      titleLabel(new QLabel(title, owner)),
      subTitleLabel(new QLabel(owner)),
      configButton(squareButton(owner, storeIcon("channels.xpm"),
                                QStringLiteral("Edit data streams for this group"))),
      dGroup(dGroup),
      channel(channel),
      position(position) {
    titleLabel->setAlignment(Qt::AlignHCenter);
    subTitleLabel->setAlignment(Qt::AlignHCenter);
    connect(configButton, &QPushButton::clicked, this, &HeaderInfo::configPressed);
    setSubTitle(subTitle);
}

// The labels and the button are children of the owner widget, not of this object, so removing a
// column has to delete them here. When the owner itself goes, this object is destroyed before
// them, as it became a child first, and the pointers are still good.
HeaderInfo::~HeaderInfo() {
    delete titleLabel;
    delete subTitleLabel;
    delete configButton;
}

void HeaderInfo::configPressed() {
    emit owner->channelDialogRequestByDGroup(dGroup);
}

void HeaderInfo::setSubTitle(const QString& text) {
    // Keeps the first and last four characters of a long text: "Temperature_07" becomes
    // "Temp...e_07". The tool tip shows it in full.
    subTitleLabel->setText(text.size() > 9 ? text.left(4) + QStringLiteral("...") + text.right(4)
                                           : text);
    subTitleLabel->setToolTip(text);
}

void HeaderInfo::updateChannelCounter() {
    // A column for a single channel shows that channel's description instead, which a counter must
    // not replace.
    if (channel >= 0) return;
    subTitleLabel->setText(QStringLiteral("(%1x)").arg(channels.size()));
}

void HeaderInfo::addToGrid(QGridLayout* grid) {
    const int column = position + firstTickColumn;
    grid->addWidget(titleLabel, 0, column, Qt::AlignHCenter);
    grid->addWidget(subTitleLabel, 1, column, Qt::AlignHCenter);
    grid->addWidget(configButton, 2, column, Qt::AlignHCenter);
    grid->setColumnStretch(column, 1);
}

void HeaderInfo::removeFromGrid(QGridLayout* grid) {
    grid->removeWidget(titleLabel);
    grid->removeWidget(subTitleLabel);
    grid->removeWidget(configButton);
}

// ---- PresetInfo ----

PresetInfo::PresetInfo(PresetWidget* owner, const QString& name, int index, int fileNo,
                       const QList<HeaderInfo*>& columns, const QMap<int, DataGroup>& groups,
                       const QList<DataGroup::FragDGroupId>& selection)
    : QObject(owner),
      index(index),
      selection(selection),
      owner(owner),
      requester(new SnapshotRequester(name, groups, nullptr, this)),
      deleteButton(
          squareButton(owner, storeIcon("delete.xpm"), QStringLiteral("Delete this preset"))),
      nameEdit(new QLineEdit(name, owner)),
      fileNoEdit(new QLineEdit(QString::number(fileNo), owner)),
      resetButton(squareButton(owner, QIcon(QPixmap(cycle_xpm)),
                               QStringLiteral("Reset the sequence number"))) {
    requester->setSequenceNumber(fileNo);
    nameEdit->setToolTip(QStringLiteral("Preset name, part of output file names"));
    fileNoEdit->setReadOnly(true);
    fileNoEdit->setToolTip(QStringLiteral("Sequence number, part of output file names"));
    connect(resetButton, &QPushButton::clicked, this, &PresetInfo::resetFileNumber);
    connect(deleteButton, &QPushButton::clicked, this, &PresetInfo::deletePressed);
    connect(nameEdit, &QLineEdit::textChanged, this, &PresetInfo::nameChanged);
    connect(requester, &SnapshotRequester::seqNumberChanged, this, &PresetInfo::setFileNo);
    for (const HeaderInfo* c : columns) addCheckbox(c);
}

PresetInfo::~PresetInfo() {
    delete deleteButton;
    delete nameEdit;
    delete fileNoEdit;
    delete resetButton;
    qDeleteAll(checkboxes);
}

// The box starts ticked if the selection already holds this column's entry. A preset can thus be
// loaded before its channels are known, and its ticks appear when the columns do. The state is set
// before the signals are connected, so building a box doesn't count as a change by the user.
void PresetInfo::addCheckbox(const HeaderInfo* column) {
    auto* box = new QCheckBox(owner);
    const DataGroup::FragDGroupId entry{column->getDGroup(), column->getChannel()};
    box->setChecked(
        std::any_of(selection.begin(), selection.end(),
                    [&](const DataGroup::FragDGroupId& e) { return sameEntry(e, entry); }));
    box->setToolTip(
        QStringLiteral("Include data of this %1 to preset")
            .arg(column->getChannel() < 0 ? QStringLiteral("group") : QStringLiteral("channel")));
    // Qt calls slots in the order of connection, so the selection is up to date before
    // presetListChanged goes out.
    connect(box, &QCheckBox::toggled, this, &PresetInfo::onCheckboxToggle);
    connect(box, &QCheckBox::toggled, owner, &PresetWidget::presetListChanged);
    checkboxes.insert(std::min(std::max(column->getPosition(), 0), int(checkboxes.size())), box);
}

// The column must still have its old position here, as that finds the box. The selection keeps its
// entry, so the tick returns if the column does.
void PresetInfo::removeCheckbox(const HeaderInfo* column) {
    const int at = column->getPosition();
    if (at < 0 || at >= checkboxes.size()) return;
    delete checkboxes.takeAt(at);
}

void PresetInfo::addToGrid(QGridLayout* grid, int place) {
    const int row = place + firstPresetRow;
    grid->addWidget(deleteButton, row, 0);
    grid->addWidget(nameEdit, row, 1);
    grid->addWidget(fileNoEdit, row, 2);
    grid->addWidget(resetButton, row, 3);
    for (int k = 0; k < checkboxes.size(); ++k)
        grid->addWidget(checkboxes[k], row, k + firstTickColumn, Qt::AlignHCenter);
}

void PresetInfo::removeFromGrid(QGridLayout* grid) {
    grid->removeWidget(deleteButton);
    grid->removeWidget(nameEdit);
    grid->removeWidget(fileNoEdit);
    grid->removeWidget(resetButton);
    for (QCheckBox* b : checkboxes) grid->removeWidget(b);
}

void PresetInfo::resetFileNumber() {
    // The number field isn't touched here; it follows the requester's seqNumberChanged through
    // setFileNo(). Saving later reads the number from that field.
    requester->setSequenceNumber(0);
}

void PresetInfo::setFileNo(int n) {
    fileNoEdit->setText(QString::number(n));
}

void PresetInfo::nameChanged(const QString& name) {
    emit owner->presetListChanged();
    requester->setName(name);
}

void PresetInfo::deletePressed() {
    // By object, not by the stored index: the row clicked is the one to go.
    owner->removePresetObject(this);
}

void PresetInfo::onCheckboxToggle() {
    const QList<HeaderInfo*>& columns = owner->getColumns();
    // Brings the selection in line with the boxes, whichever was toggled. Entries that have no
    // column at the moment are never looked at and so survive. The entry and the box at place k
    // belong to the same column, which addColumn() and removeColumn() ensure.
    for (int k = 0; k < checkboxes.size() && k < columns.size(); ++k) {
        const DataGroup::FragDGroupId entry{columns[k]->getDGroup(), columns[k]->getChannel()};
        auto it =
            std::find_if(selection.begin(), selection.end(),
                         [&](const DataGroup::FragDGroupId& e) { return sameEntry(e, entry); });
        if (checkboxes[k]->isChecked() && it == selection.end())
            selection.append(entry);
        else if (!checkboxes[k]->isChecked() && it != selection.end())
            selection.erase(it);
    }
}

// ---- PresetWidget ----

int PresetWidget::buttonSide() {
    // Measures a throwaway combo box, so square buttons match the row height of the current style.
    QComboBox plain;
    return plain.sizeHint().height();
}

PresetWidget::PresetWidget(QWidget* parent, ChannelWidget* channels,
                           const QMap<int, DataGroup>& groups)
    : QWidget(parent), groups(groups), channelWidget(channels) {
    auto* outer = new QVBoxLayout(this);
    qth_setLayoutParams(outer, 10, 20);
    grid = new QGridLayout;
    qth_setLayoutParams(grid, 5, 5);
    outer->addLayout(grid);
    grid->addWidget(new QLabel(QStringLiteral("Preset Name"), this), 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("File No"), this), 2, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 100);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);

    auto* buttons = new QHBoxLayout;
    qth_setLayoutParams(buttons, 0, 0);
    addButton = new QPushButton(QStringLiteral("Add"), this);
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    addButton->setAutoDefault(false);
    closeButton->setAutoDefault(false);
    // Return in a name field must neither add a preset nor close the dialog.
    defaultButton = new QPushButton(this);
    defaultButton->setDefault(true);
    defaultButton->setAutoDefault(true);
    defaultButton->hide();
    buttons->addStretch(100);
    buttons->addWidget(addButton);
    buttons->addStretch(100);
    buttons->addWidget(closeButton);
    buttons->addStretch(100);
    outer->addLayout(buttons);

    connect(addButton, &QPushButton::clicked, this, &PresetWidget::addPresetRequest);
    connect(closeButton, &QPushButton::clicked, this, &PresetWidget::quit);
    if (channelWidget) {
        connect(channelWidget, &ChannelWidget::channelDGroupChange, this,
                &PresetWidget::onChannelChange);
        connect(channelWidget, &ChannelWidget::channelNameChange, this,
                &PresetWidget::onChannelChange);
        // Channels that exist already send no signal, so they are replayed here to build the first
        // columns.
        for (const ChannelInfo* c : channelWidget->getChannelList()) onChannelChange(*c);
    }
}

void PresetWidget::addPreset(const QString& name, int fileNo, int index,
                             const QList<DataGroup::FragDGroupId>& selection) {
    // A negative index means the end of the list. The list is kept sorted by index, and equal ones
    // go behind those present: adding 2 to 0, 2, 5 gives place 2. Repeated indexes are left for
    // loadFromXml() to even out.
    if (index < 0) index = presets.size();
    auto* p = new PresetInfo(this, name, index, fileNo, columns, groups, selection);
    int at = 0;
    while (at < presets.size() && presets[at]->index <= index) ++at;
    presets.insert(at, p);
    updateWidget();
}

void PresetWidget::removePreset(int index) {
    for (PresetInfo* p : presets) {
        if (p->index == index) {
            // The return must follow at once, because the call changes the list this loop runs
            // over.
            removePresetObject(p);
            return;
        }
    }
}

void PresetWidget::removePresetObject(PresetInfo* preset) {
    const int at = presets.indexOf(preset);
    if (at < 0) return;
    preset->removeFromGrid(grid);
    presets.removeAt(at);
    for (PresetInfo* p : presets)
        if (p->index > preset->index) --p->index;
    // The call may come from a slot of this very row, so deletion waits for the event loop. Until
    // then the object is out of the list and gets no further column changes.
    preset->deleteLater();
    // Its widgets leave the screen now; the object itself may be in its own slot.
    preset->getNameEdit()->hide();
    preset->getFileNoEdit()->hide();
    preset->getDeleteButton()->hide();
    preset->getResetButton()->hide();
    for (QCheckBox* b : preset->getCheckboxes()) b->hide();
    updateWidget();
}

void PresetWidget::clear() {
    // Deletes at once, unlike removePresetObject(), so this must not be called from a slot of a
    // preset's own widget.
    for (PresetInfo* p : presets) {
        p->removeFromGrid(grid);
        delete p;
    }
    presets.clear();
}

// Keeps each column's position equal to its place in the list. Inserting at 1 into A, B, C moves B
// to 2 and C to 3. The presets get their boxes after the positions are settled, as addCheckbox()
// goes by them. The caller must run updateWidget() to show the column.
HeaderInfo* PresetWidget::addColumn(const QString& title, const QString& subTitle, int position,
                                    int dGroup, int channel) {
    position = std::min(std::max(position, 0), int(columns.size()));
    for (HeaderInfo* c : columns)
        if (c->getPosition() >= position) c->setPosition(c->getPosition() + 1);
    auto* column = new HeaderInfo(this, title, subTitle, position, dGroup, channel);
    columns.insert(position, column);
    for (PresetInfo* p : presets) p->addCheckbox(column);
    return column;
}

// Takes the preset rows out of the grid altogether, so updateWidget() has to follow to put them
// back. The column is deleted, and the caller's pointer is dead afterwards. The boxes are removed
// before the positions shift, since the column's own position finds them.
void PresetWidget::removeColumn(HeaderInfo* column) {
    const int at = columns.indexOf(column);
    if (at < 0) return;
    for (PresetInfo* p : presets) {
        p->removeFromGrid(grid);
        p->removeCheckbox(column);
    }
    column->removeFromGrid(grid);
    columns.removeAt(at);
    for (HeaderInfo* c : columns)
        if (c->getPosition() >= at) c->setPosition(c->getPosition() - 1);
    delete column;
}

void PresetWidget::updateWidget() {
    for (HeaderInfo* c : columns) c->removeFromGrid(grid);
    for (PresetInfo* p : presets) p->removeFromGrid(grid);
    // Rows by list place, which equals the index except while a load still
    // holds the stored ones: a huge stored index must not make a huge grid.
    for (int k = 0; k < presets.size(); ++k) presets[k]->addToGrid(grid, k);
    // The widest title or subtitle sets the width of all columns. The hints don't include a
    // minimum set earlier, so the columns can shrink again when a long text goes.
    int width = 0;
    for (HeaderInfo* c : columns) {
        c->addToGrid(grid);
        width = std::max({width, c->getTitleLabel()->minimumSizeHint().width(),
                          c->getSubTitleLabel()->minimumSizeHint().width()});
    }
    for (HeaderInfo* c : columns) c->getTitleLabel()->setMinimumWidth(width);
    emit presetListChanged();
}

// Places one channel in the table after it is new, renamed or moved to another group. A group with
// storeGroup set shares one column among its channels; otherwise each channel has its own. A
// hidden or suppressed group gets no column, but a channel moving there still leaves its old one.
void PresetWidget::onChannelChange(const ChannelInfo& channel) {
    auto g = groups.find(channel.getDataGroup());
    if (g == groups.end()) {
        updateWidget();
        return;
    }
    const DataGroup& group = *g;
    const int number = channel.getChannelNo();
    for (HeaderInfo* c : columns) {
        if (!c->channels.contains(number)) continue;
        if (c->getDGroup() != group.id) {
            c->channels.remove(number);
            c->updateChannelCounter();
            // The column may be deleted here and the list changed, so the break below must end the
            // loop. A channel number is in one column at most, which leaves nothing more to find.
            if (c->channels.isEmpty()) removeColumn(c);
            break;
        }
        if (!group.storeGroup)
            c->setSubTitle(ViewPage::buildChannelDescriptor(
                &group, number, channel.getChannelName(), 0, channel.getSignalNo(),
                channelWidget ? channelWidget->getSignalNames() : QString()));
        updateWidget();
        return;
    }
    if (group.hidePage || group.suppressed) {
        updateWidget();
        return;
    }
    // Looks for the rightmost column whose group doesn't come after this one in sequence; the new
    // column goes right behind it. With sequences 10, 10, 30 present, a group with 20 goes to
    // position 2. Without such a column it goes to the front.
    HeaderInfo* anchor = nullptr;
    for (HeaderInfo* c : columns) {
        if (groups.value(c->getDGroup()).sequence > group.sequence) continue;
        if (!anchor || c->getPosition() > anchor->getPosition()) anchor = c;
    }
    const int at = anchor ? anchor->getPosition() + 1 : 0;
    HeaderInfo* column = nullptr;
    if (group.storeGroup) {
        column = anchor && anchor->getDGroup() == group.id
                     ? anchor
                     : addColumn(group.name, QString(), at, group.id, -1);
    } else {
        column = addColumn(group.name,
                           ViewPage::buildChannelDescriptor(
                               &group, number, channel.getChannelName(), 0, channel.getSignalNo(),
                               channelWidget ? channelWidget->getSignalNames() : QString()),
                           at, group.id, number);
    }
    // The number is recorded for single channels too, as the search above finds a channel's column
    // by it.
    column->channels.insert(number);
    column->updateChannelCounter();
    updateWidget();
}

void PresetWidget::addPresetRequest() {
    addPreset(createPresetName(), 0, -1, {});
}

void PresetWidget::presetNameChanged() {
    emit presetListChanged();
}

void PresetWidget::requestDataConfigDlg(int dGroup) {
    emit channelDialogRequestByDGroup(dGroup);
}

// Takes the number after the largest in use and fills no gaps: P3, P7 and Pump give P8. Without
// any numbered name the result is P0.
QString PresetWidget::createPresetName() const {
    int largest = -1;
    for (const PresetInfo* p : presets) {
        const QString name = p->getNameEdit()->text();
        if (!name.startsWith(QLatin1Char('P'))) continue;
        bool ok = false;
        const int n = name.mid(1).toInt(&ok);
        if (ok && n >= 0) largest = std::max(largest, n);
    }
    return QStringLiteral("P%1").arg(largest + 1);
}

// Finds the shortest beginning, three characters or more, that no differently named preset shares.
// Beside "Preset", "Pressure" becomes "Press", since "Pre" and "Pres" fit both. If each one tried
// is shared, the name without its last character is returned.
QString PresetWidget::createUniqueShortName(const QString& name) const {
    if (name.size() <= 3) return name;
    for (int len = 3; len < name.size(); ++len) {
        const QString head = name.left(len);
        bool shared = false;
        for (const PresetInfo* p : presets) {
            const QString other = p->getNameEdit()->text();
            if (other != name && other.startsWith(head)) shared = true;
        }
        if (!shared) return head;
    }
    return name.left(name.size() - 1);
}

QStringList PresetWidget::getPresetNames() const {
    QStringList names;
    for (const PresetInfo* p : presets) names << p->getNameEdit()->text();
    return names;
}

bool PresetWidget::getPresetEmpty(int index) const {
    if (index < 0 || index >= presets.size()) return true;
    return presets[index]->selection.isEmpty();
}

// An index out of range also gives true, so the answer alone doesn't prove that the preset exists.
bool PresetWidget::isPresetPermanent(int index) const {
    if (index < 0 || index >= presets.size()) return true;
    return presets[index]->permanent;
}

// A whole group has channel -1 as well, so a bad position shows in the group number being -1.
DataGroup::FragDGroupId PresetWidget::getDGroupId(int position) const {
    if (position < 0 || position >= columns.size()) return {-1, -1};
    return {columns[position]->getDGroup(), columns[position]->getChannel()};
}

QList<DataGroup::FragDGroupId> PresetWidget::getDGroupListByPreset(int index) const {
    if (index < 0 || index >= presets.size()) return {};
    return presets[index]->selection;
}

// The selection is handed over with each request. Ticking a box later changes the preset's own
// list, and the requester gets that with the next request.
void PresetWidget::requestSnapshot(int index, bool delayed) {
    if (index < 0 || index >= presets.size()) return;
    SnapshotRequester* r = presets[index]->getRequester();
    r->dGroupList = presets[index]->selection;
    r->request(delayed ? SnapshotRequester::ReqNextComplete : SnapshotRequester::ReqNow);
}

// The flag is kept for isPresetPermanent() and is not among the saved values, so a loaded preset
// doesn't take it over.
void PresetWidget::requestSnapshotPerm(int index, bool on) {
    if (index < 0 || index >= presets.size()) return;
    SnapshotRequester* r = presets[index]->getRequester();
    r->dGroupList = presets[index]->selection;
    r->request(on ? SnapshotRequester::ReqAlways : SnapshotRequester::ReqStop);
    presets[index]->permanent = on;
}

// Writes a whole group as its number and a channel as group:channel, so {3, -1} and {5, 2} give "3
// 5:2".
QString PresetWidget::dGroupText(const QList<DataGroup::FragDGroupId>& selection) {
    QStringList parts;
    for (const DataGroup::FragDGroupId& e : selection)
        parts << (e.channelNo >= 0 ? QStringLiteral("%1:%2").arg(e.dGroup).arg(e.channelNo)
                                   : QString::number(e.dGroup));
    return parts.join(QLatin1Char(' '));
}

// Reverses dGroupText(). Parts that aren't numbers count as 0, and pieces after a second colon are
// ignored.
QList<DataGroup::FragDGroupId> PresetWidget::parseDGroupText(const QString& text,
                                                             const QString& where) {
    QList<DataGroup::FragDGroupId> out;
    // Splitting an empty text yields one empty part, which would be read as group 0 and turn an
    // empty selection into a filled one.
    if (text.isEmpty()) return out;
    bool fellBack = false;
    for (const QString& part : text.split(QLatin1Char(' '))) {
        const QStringList pieces = part.split(QLatin1Char(':'));
        if (pieces.size() == 1)
            out.append({readNumber(part, where, &fellBack), -1});
        else
            out.append(
                {readNumber(pieces[0], where, &fellBack), readNumber(pieces[1], where, &fellBack)});
    }
    return out;
}

void PresetWidget::saveToXml(DocNode* node) const {
    if (!node) return;
    for (const PresetInfo* p : presets) {
        auto* e = new DocNode(QStringLiteral("Preset"), node);
        e->AddAttr(QStringLiteral("Index"), p->index);
        e->AddAttrText(QStringLiteral("Name"), p->getNameEdit()->text());
        e->AddAttr(QStringLiteral("DGroups"), dGroupText(p->selection));
        e->AddAttr(QStringLiteral("FileNo"), p->getFileNoEdit()->text().toInt());
    }
}

// A null node leaves the presets alone, while a node without children empties the list. Each child
// is taken as a preset, whatever its element name.
void PresetWidget::loadFromXml(const DocNode* node) {
    if (!node) return;
    clear();
    for (const XmlDocNode* child : node->children) {
        const DocNode* e = asDocNode(child);
        const QString where = whereOf(e);
        const int index = e->FindAttrInt(QStringLiteral("Index"), -1);
        // Asking twice with different defaults tells a stored value from a missing one. A stored
        // -1 comes back as -1 both times; a missing attribute gives -1 and then 0, and is traced.
        // FileNo below works the same way, with the defaults 0 and 1.
        if (index == -1 && e->FindAttrInt(QStringLiteral("Index"), 0) == 0)
            traceTrace("Presets %s: no readable \"Index\", appended", qth_q2s(where).c_str());
        const int fileNo = e->FindAttrInt(QStringLiteral("FileNo"), 0);
        if (fileNo == 0 && e->FindAttrInt(QStringLiteral("FileNo"), 1) == 1)
            traceTrace("Presets %s: no readable \"FileNo\", 0 taken", qth_q2s(where).c_str());
        addPreset(e->FindAttrText(QStringLiteral("Name"), QStringLiteral("???")), fileNo, index,
                  parseDGroupText(e->FindAttr(QStringLiteral("DGroups"), QString()), where));
    }
    // The rows are the list places: stored indexes that repeat or leave gaps
    // would otherwise put two presets on one row or leave rows empty.
    for (int k = 0; k < presets.size(); ++k) presets[k]->index = k;
    updateWidget();
}

// Keys look like SavePresets/0/Name. Entries of an earlier, longer list aren't removed: after
// saving three presets over five, groups 3 and 4 remain, but loading stops at count. No index is
// stored, as the group number gives the order.
void PresetWidget::saveToRegistry(QSettings* settings) const {
    settings->beginGroup(QStringLiteral("SavePresets"));
    settings->setValue(QStringLiteral("count"), int(presets.size()));
    for (int k = 0; k < presets.size(); ++k) {
        settings->beginGroup(QString::number(k));
        settings->setValue(QStringLiteral("Name"), presets[k]->getNameEdit()->text());
        settings->setValue(QStringLiteral("DGroups"), dGroupText(presets[k]->selection));
        settings->setValue(QStringLiteral("FileNo"), presets[k]->getFileNoEdit()->text().toInt());
        settings->endGroup();
    }
    settings->endGroup();
}

void PresetWidget::loadFromRegistry(QSettings* settings) {
    clear();
    settings->beginGroup(QStringLiteral("SavePresets"));
    const int count = settings->value(QStringLiteral("count"), 0).toInt();
    // Index -1 appends each preset, which restores the saved order because the list was cleared
    // first. Without a place name, unreadable numbers become 0 with no trace.
    for (int k = 0; k < count; ++k) {
        settings->beginGroup(QString::number(k));
        addPreset(settings->value(QStringLiteral("Name"), QStringLiteral("???")).toString(),
                  settings->value(QStringLiteral("FileNo"), 0).toInt(), -1,
                  parseDGroupText(settings->value(QStringLiteral("DGroups")).toString()));
        settings->endGroup();
    }
    settings->endGroup();
}
