/*
 * Elements picked from a grouped tree are copied as text into an ordered list, which is the
 * result. Selection changes in either view drive the buttons that depend on them, and the slots
 * check their conditions again, since add can also be reached by activating a tree row. The signal
 * outputContentChanged reports the list gaining its first element and losing its last one by the
 * buttons.
 */
#include "client/controls/listeditor.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include "client/controls/images/downward.xpm"
#include "client/controls/images/fileopen.xpm"
#include "client/controls/images/toleft.xpm"
#include "client/controls/images/toright.xpm"
#include "client/controls/images/upward.xpm"
#include "util/qthelpers.h"

ListEditor::ListEditor(QWidget* parent) : QWidget(parent) {
    inputTree = new QTreeWidget(this);
    outputList = new QListWidget(this);
    addButton = new QPushButton(qth_makeIcon(toright_xpm), QString(), this);
    // The height a new child widget has before any layout, the size of every button.
    const int h = addButton->height();
    removeButton = new QPushButton(qth_makeIcon(toleft_xpm), QString(), this);
    upButton = new QPushButton(qth_makeIcon(upward_xpm), QString(), this);
    downButton = new QPushButton(qth_makeIcon(downward_xpm), QString(), this);
    inputHeader = new QLabel(this);
    outputHeader = new QLabel(this);

    auto* grid = new QGridLayout(this);
    qth_setLayoutParams(grid, 5, 5);
    const int columnStretch[] = {100, 10, 100};
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, columnStretch[c]);
    // The spare height goes to rows 1, 4 and 7 in the ratio 10:30:10, which keeps the add and
    // remove buttons apart from the up and down buttons.
    const int rowStretch[] = {0, 10, 0, 0, 30, 0, 0, 10};
    for (int r = 0; r < 8; ++r) grid->setRowStretch(r, rowStretch[r]);
    grid->addWidget(inputHeader, 0, 0);
    grid->addWidget(outputHeader, 0, 2);
    grid->addWidget(inputTree, 1, 0, 8, 1);
    grid->addWidget(outputList, 1, 2, 8, 1);
    grid->addWidget(addButton, 2, 1);
    grid->addWidget(removeButton, 3, 1);
    grid->addWidget(upButton, 5, 1);
    grid->addWidget(downButton, 6, 1);

    connect(addButton, &QPushButton::clicked, this, &ListEditor::add);
    connect(removeButton, &QPushButton::clicked, this, &ListEditor::remove);
    connect(upButton, &QPushButton::clicked, this, &ListEditor::up);
    connect(downButton, &QPushButton::clicked, this, &ListEditor::down);
    // Activating a row adds it like the button does. A group row can be activated as well; add
    // turns it down because it has children.
    connect(inputTree, &QTreeWidget::itemActivated, this, &ListEditor::add);
    connect(inputTree, &QTreeWidget::itemSelectionChanged, this, &ListEditor::inputSelect);
    connect(outputList, &QListWidget::itemSelectionChanged, this, &ListEditor::outputSelect);

    inputTree->setColumnCount(1);
    inputTree->setRootIsDecorated(true);
    inputTree->header()->hide();
    inputTree->setMinimumHeight(6 * h);
    inputTree->setSelectionMode(QAbstractItemView::SingleSelection);
    outputList->setSelectionMode(QAbstractItemView::SingleSelection);
    for (QPushButton* b : {addButton, removeButton, upButton, downButton}) {
        b->setFixedSize(h, h);
        // Nothing is selected yet; the selection slots and add enable the buttons later.
        b->setEnabled(false);
    }
    addButton->setToolTip(tr("Append selected element to list."));
    removeButton->setToolTip(tr("Remove selected element from list."));
    upButton->setToolTip(tr("Move selected element one position up."));
    downButton->setToolTip(tr("Move selected element one position down."));
}

void ListEditor::setHeaders(const QString& input, const QString& output) {
    inputHeader->setText(input);
    outputHeader->setText(output);
}

void ListEditor::addInputStrings(const QString& group, const QStringList& names,
                                 const QStringList& tips) {
    // A group row without children would pass for an element in inputSelect and add, which tell
    // the two apart by the child count alone.
    if (names.isEmpty()) return;
    auto* groupRow = new QTreeWidgetItem(inputTree, QStringList{group});
    groupRow->setIcon(0, qth_makeIcon(fileopen));
    for (int i = 0; i < names.size(); ++i) {
        QString name = names[i];
        // A trailing "-" marks an element that is shown but cannot be selected: "Gain-" becomes a
        // disabled row "Gain". Only one "-" is removed, so a name that really ends in one needs it
        // twice and is disabled too.
        const bool disabled = name.endsWith(QLatin1Char('-'));
        if (disabled) name.chop(1);
        auto* row = new QTreeWidgetItem(groupRow, QStringList{name});
        row->setFlags(disabled ? Qt::NoItemFlags : Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        // A name without a tip of its own has none.
        row->setToolTip(0, tips.value(i));
    }
}

QStringList ListEditor::getOutput() const {
    QStringList out;
    for (int i = 0; i < outputList->count(); ++i) out << outputList->item(i)->text();
    return out;
}

// The headers are emptied too, so they must be set again before the editor is refilled.
void ListEditor::clear() {
    inputTree->clear();
    outputList->clear();
    setHeaders(QString(), QString());
}

void ListEditor::inputSelect() {
    const QList<QTreeWidgetItem*> selected = inputTree->selectedItems();
    // Exactly one row without children has to be selected; a group is no element.
    addButton->setEnabled(selected.size() == 1 && selected[0]->childCount() == 0);
}

void ListEditor::add() {
    const QList<QTreeWidgetItem*> selected = inputTree->selectedItems();
    if (selected.size() != 1 || selected[0]->childCount() != 0) return;
    const QString text = selected[0]->text(0);
    if (text.isEmpty()) return;
    // The text is copied and the tree row stays, so the same element can be added more than once.
    outputList->addItem(text);
    // Selecting the new last row runs outputSelect, which enables up when there is a row above and
    // disables down.
    outputList->setCurrentRow(outputList->count() - 1);
    if (outputList->count() == 1) emit outputContentChanged(true);
    removeButton->setEnabled(true);
}

void ListEditor::outputSelect() {
    const QList<QListWidgetItem*> selected = outputList->selectedItems();
    // With no selection r is -1 and both buttons go off; a single element, at row 0, can move
    // neither way.
    const int r = selected.isEmpty() ? -1 : outputList->row(selected[0]);
    upButton->setEnabled(r > 0);
    downButton->setEnabled(r >= 0 && r < outputList->count() - 1);
}

void ListEditor::remove() {
    const int r = outputList->currentRow();
    if (r < 0) return;
    // The neighbour that takes over: the row below, or for the last row the one above. With three
    // rows, removing row 1 selects row 2, which then moves up to row 1; removing row 2 selects row
    // 1. For a sole element the result is -1, meaning no current row.
    const int next = r + 1 < outputList->count() ? r + 1 : outputList->count() - 2;
    outputList->setCurrentRow(next);
    // takeItem gives up the list's ownership, so the item has to be deleted here.
    delete outputList->takeItem(r);
    if (outputList->count() == 0) {
        emit outputContentChanged(false);
        removeButton->setEnabled(false);
    }
}

void ListEditor::moveCurrent(int by) {
    const int r = outputList->currentRow();
    const int to = r + by;
    // Checked before the item is taken out, so a move past either end leaves the list untouched.
    if (r < 0 || to < 0 || to >= outputList->count()) return;
    QListWidgetItem* item = outputList->takeItem(r);
    // The target row holds for the shortened list as well: in A, B, C, moving A down takes it out
    // and inserts it at 1, giving B, A, C.
    outputList->insertItem(to, item);
    // Taking the item out moved the selection elsewhere. Selecting it again lets repeated clicks
    // move the same element and updates the up and down buttons.
    outputList->setCurrentRow(to);
}

void ListEditor::up() {
    moveCurrent(-1);
}

void ListEditor::down() {
    moveCurrent(1);
}
