/*
 * Lets the user put together a list of actions, sends it to the server and loads and saves it as
 * text. The list widget itself is the data: it holds display texts, and findName() turns them back
 * into rows of the action table when codes are needed. Inserting, deleting and loading each end in
 * sendActionList(), which sends the whole list anew. The table and the combo box are rebuilt
 * together when the server switches the Horiba entry on or off, while the list keeps its entries.
 */
#include "client/instruments/pathaction.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>
#include <algorithm>

#include "base/error.h"
#include "base/trace.h"
#include "client/controls/images/fileopen.xpm"
#include "client/instruments/images/filesave.xpm"
#include "client/instruments/textlines.h"
#include "client/panels/regularfile.h"
#include "client/panels/vstring.h"
#include "client/panels/xpmstore.h"
#include "util/qthelpers.h"

namespace {

const char* const kFilter = "Action List (*.txt)";

// The code is what goes to the server, the name is what a saved file can always fall back on, and
// horibaOnly hides the row until the server reports the option.
struct ActionRow {
    const char* name;
    int code;
    bool horibaOnly;
};

// The codes are not in row order: the Horiba handshake came after the others.
const ActionRow _actionTypeTab[] = {
    {"Manual Handshake", 0, false},
    {"Spec 1", 1, false},
    {"Spec 2", 2, false},
    {"Spec 3", 3, false},
    {"External Handshake", 4, false},
    {"Horiba Network Handshake", 7, true},
    {"Move Z To Home", 5, false},
    {"Autoapproach", 6, false},
};

}  // namespace

PathAction::PathAction(const QString&, QWidget* parent, VStringManager* manager)
    : Control(parent, QString()), stringManager(manager) {
    widget = new QWidget(parent);
    auto* grid = new QGridLayout(widget);
    qth_setLayoutParams(grid, 5, 5);

    actionCombo = new QComboBox(widget);
    // The Horiba handshake, the longest name, comes and goes with the server.
    actionCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    grid->addWidget(actionCombo, 0, 0);
    listWidget = new QListWidget(widget);
    listWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listWidget->setMinimumSize(120, 120);
    // The list spans rows 1 to 4 and two columns, beside the buttons in rows 0 to 3 of the third
    // column.
    grid->addWidget(listWidget, 1, 0, 4, 2);

    struct ButtonRow {
        const char* tip;
        const char* const* xpm;
        int row;
    };
    // The position in this array is the index in buttons, which the connections below and
    // enableButtons() rely on: 0 adds, 1 loads, 2 saves, 3 deletes.
    const ButtonRow rows[4] = {
        {"Add action to list", xpmStoreRetreiveXpm(QStringLiteral("toleft.xpm")), 0},
        {"Load action list", fileopen, 1},
        {"Save action list", filesave_xpm, 2},
        {"Delete action", xpmStoreRetreiveXpm(QStringLiteral("delete.xpm")), 3},
    };
    for (int i = 0; i < 4; ++i) {
        buttons[i] = new QPushButton(qth_makeIcon(rows[i].xpm), QString(), widget);
        buttons[i]->setToolTip(QString::fromLatin1(rows[i].tip));
        grid->addWidget(buttons[i], rows[i].row, 2);
    }
    // The load button's natural height gives the side of all four squares, so they come out equal
    // whatever their icons.
    const int side = buttons[1]->sizeHint().height();
    for (QPushButton* b : buttons) b->setFixedSize(side, side);
    // Nothing is selected yet; enableButtons() takes over with the first change of selection.
    buttons[3]->setEnabled(false);
    // The last row takes the spare height, which keeps the buttons together at the top.
    grid->setRowStretch(4, 1000);

    connect(this, &Control::ackd, this, &PathAction::valueChanged);
    connect(this, &Control::ackdx, this, &PathAction::special);
    connect(this, &Control::ackdl, this, &PathAction::specialIndex);
    connect(buttons[0], &QPushButton::clicked, this, &PathAction::clickedInsertButton);
    connect(buttons[1], &QPushButton::clicked, this, &PathAction::clickedLoadButton);
    connect(buttons[2], &QPushButton::clicked, this, &PathAction::clickedSaveButton);
    connect(buttons[3], &QPushButton::clicked, this, &PathAction::clickedClearButton);
    connect(listWidget, &QListWidget::itemSelectionChanged, this, &PathAction::enableButtons);
    connect(listWidget, &QListWidget::itemDoubleClicked, this,
            &PathAction::actionListDoubleClicked);
    // This comes last because it fills the combo box and measures the list, so both widgets must
    // exist.
    fillActionTable();
}

PathAction::~PathAction() = default;

void PathAction::fillActionTable() {
    actionTable.clear();
    actionCombo->clear();
    for (const ActionRow& row : _actionTypeTab) {
        // The table leaves the row out as well as the combo box, so without the option findName()
        // does not know the Horiba entry either.
        if (row.horibaOnly && !horibaEnabled) continue;
        const QString name = QString::fromLatin1(row.name);
        // Without a string manager the built-in name doubles as the display text.
        const QString text = stringManager ? stringManager->translate(name, true) : name;
        actionTable.push_back({name, text, row.code});
        actionCombo->addItem(text);
    }
    // A combo box's minimum would still cut its longest entry.
    actionCombo->setMinimumWidth(actionCombo->sizeHint().width());
    fitListWidth();
}

void PathAction::fitListWidth() {
    const QFontMetrics fm = listWidget->fontMetrics();
    int widest = 0;
    for (const ActionType& a : actionTable) widest = std::max(widest, fm.horizontalAdvance(a.text));
    // The list is measured besides the table because it can hold texts the table no longer has,
    // such as the Horiba entry after the option was switched off.
    for (const QString& t : listTexts()) widest = std::max(widest, fm.horizontalAdvance(t));
    QStyle* style = listWidget->style();
    // An item's text has a focus margin and one pixel on either side, and its layout
    // rounds the text's width up; the scroll bar's room is kept, as it comes with
    // the eighth or so entry.
    const int item =
        widest + 2 +
        2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, listWidget) + 1);
    // With a widest text of 100, a focus margin of 2, a frame of 1 and a scroll bar of 16, item is
    // 100 + 2 + 2 * 3 = 108 and outer is 108 + 2 + 16 = 126, which replaces the minimum of 120.
    const int outer =
        item + 2 * listWidget->frameWidth() + listWidget->verticalScrollBar()->sizeHint().width();
    listWidget->setMinimumWidth(std::max(120, outer));
}

int PathAction::findName(const std::vector<ActionType>& table, const QString& text) {
    // Name and display text both match, so files written with either can be read. The first
    // matching row wins, even when a later row has the text as its own name.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].name == text || table[i].text == text) return static_cast<int>(i);
    return -1;
}

QStringList PathAction::listTexts() const {
    QStringList texts;
    for (int i = 0; i < listWidget->count(); ++i) texts << listWidget->item(i)->text();
    return texts;
}

void PathAction::sendActionList() {
    const QStringList texts = listTexts();
    for (int i = 0; i < texts.size(); ++i) {
        const int found = findName(texts[i]);
        // An entry the table does not know is sent as -1 instead of being left out, so the entries
        // after it keep their places.
        const int code = found < 0 ? -1 : actionTable[found].code;
        setSlot(QStringLiteral("PathAction"), i + 1, &code, 1);
    }
    // Entries take the indices from 1 and the count goes to index 0 after them, so it is sent once
    // the entries it covers are out. Two entries go to 1 and 2, then 0 gets 2; an empty list sends
    // the count 0 alone. Indices above the count are not cleared.
    const int n = texts.size();
    setSlot(QStringLiteral("PathAction"), 0, &n, 1);
}

QStringList PathAction::readActionList(QIODevice& in, const QString& source,
                                       const std::vector<ActionType>& table) {
    QStringList texts;
    TextLineReader reader(in);
    QString line;
    while (reader.next(&line)) {
        // An empty line ends the list. At the end of the input that is normal and goes unreported;
        // with more to come it is traced, since those lines are dropped.
        if (line.isEmpty()) {
            if (!reader.atEnd())
                traceError(false, "Action list %s line %d is empty, the rest is not read",
                           qth_q2s(source).c_str(), reader.lineNumber());
            break;
        }
        // A line that names no action costs just itself: it is traced with its number and reading
        // goes on.
        const int found = findName(table, line);
        if (traceError(found >= 0, "Action list %s line %d names no action, skipped",
                       qth_q2s(source).c_str(), reader.lineNumber()))
            continue;
        // The current display text is stored, not the line, so a file with built-in names shows in
        // the user's language.
        texts << table[found].text;
    }
    return texts;
}

QString PathAction::actionListLines(const QStringList& texts, const std::vector<ActionType>& table,
                                    QStringList* lines) {
    // The result is an empty string on success, else the message for the user; in that case lines
    // holds just the entries before the failing one.
    lines->clear();
    for (int i = 0; i < texts.size(); ++i) {
        const QString& text = texts[i];
        const int found = findName(table, text);
        // These are the conditions for a text to come back as one line. The length limit counts
        // UTF-8 bytes, so a text with accented letters reaches it with fewer characters.
        const bool readable = !text.isEmpty() && !text.contains(QLatin1Char('\n')) &&
                              !text.contains(QLatin1Char('\r')) && !text.contains(QChar(0)) &&
                              text.toUtf8().size() <= TextLineReader::kMaxBytes;
        // A text unknown to the table has no name to fall back on and is written as it stands.
        if (found < 0 || readable) {
            *lines << text;
            continue;
        }
        // The built-in name, unless the reader would take it for another entry's text.
        const QString& name = table[found].name;
        // If "Manual Handshake" were displayed as "Spec 1", the name "Spec 1" would find row 0
        // instead of its own row 1. Saving then stops with a message, as loading would bring back
        // a different action.
        if (findName(table, name) != found)
            return QStringLiteral(
                       "Action %1 of the list cannot be saved: its text is not a "
                       "line of its own and its name \"%2\" stands for another "
                       "action")
                .arg(i + 1)
                .arg(name);
        *lines << name;
    }
    return QString();
}

// ---- values from the server ----

void PathAction::valueChanged(int) {}

void PathAction::special(const QString& name, int value) {
    if (name.compare(QLatin1String("horiba"), Qt::CaseInsensitive) != 0) return;
    // Any value but 0 switches the entry on. The flag is set first because fillActionTable() reads
    // it.
    horibaEnabled = value != 0;
    fillActionTable();
}

void PathAction::specialIndex(const QString&, int, int, int*) {}

// ---- the list ----

void PathAction::enableButtons() {
    buttons[3]->setEnabled(!listWidget->selectedItems().isEmpty());
}

void PathAction::clickedInsertButton() {
    if (actionCombo->count() == 0) return;
    // The new entry goes to the end, and the same action may stand in the list several times.
    listWidget->addItem(actionCombo->currentText());
    fitListWidth();
    sendActionList();
}

void PathAction::clickedClearButton() {
    // Deleting an item also takes it out of the widget. selectedItems() returns a list of its own,
    // so that removal does not disturb the loop.
    qDeleteAll(listWidget->selectedItems());
    sendActionList();
}

void PathAction::actionListDoubleClicked(QListWidgetItem* item) {
    if (!item) return;
    // The item's destructor removes it from the list, so the list sent next is already without it.
    delete item;
    sendActionList();
}

void PathAction::clickedLoadButton() {
    const QString path = qth_getOpenFileName(widget, QStringLiteral("Choose a File"),
                                             QDir::homePath(), QLatin1String(kFilter));
    // An empty path means the dialog was cancelled; the list stays as it is and nothing is sent.
    if (path.isEmpty()) return;
    // Read whole and only from a regular file: a FIFO would block the GUI thread.
    QByteArray bytes;
    if (readRegularFile(path, &bytes) != RegularFile::Read) {
        qth_critical(widget, QStringLiteral("I/O Error"),
                     QString::fromStdString(FileOpenError(path.toStdString(), false).toString()));
        return;
    }
    // The buffer reads from bytes without owning it, so bytes has to outlive it.
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    // Loaded actions are appended to those already in the list, not put in their place.
    listWidget->addItems(readActionList(file, path, actionTable));
    fitListWidth();
    sendActionList();
}

void PathAction::clickedSaveButton() {
    QString path = qth_getSaveFileName(widget, QStringLiteral("Choose a File"), QDir::homePath(),
                                       QLatin1String(kFilter));
    if (path.isEmpty()) return;
    // A path without a dot gets the suffix: /tmp/list becomes /tmp/list.txt.
    if (!path.contains(QLatin1Char('.'))) path += QStringLiteral(".txt");
    QStringList lines;
    // All lines are worked out before saveTextLines() is called, so an action that cannot be saved
    // stops the saving before the file is touched. Both kinds of failure end in the same message
    // box.
    QString error = actionListLines(listTexts(), actionTable, &lines);
    if (error.isEmpty()) error = saveTextLines(path, lines);
    if (!error.isEmpty()) qth_critical(widget, QStringLiteral("I/O Error"), error);
}
