/*
 * Shows the manager's aliases as rows of a source name and an edit field, one tab per group, and
 * writes them back on Ok. load builds the tabs from the manager's lists; save reads the rows back
 * out of the same grids, so the widgets hold the edited state until then.
 */
#include "client/panels/aliaseditor.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QVBoxLayout>

#include "client/panels/vstring.h"

VsAliasEditor::VsAliasEditor(QWidget* parent, VStringManager* m) : QWidget(parent), manager(m) {
    auto* ok = new QPushButton(tr("Ok"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    auto* buttons = new QHBoxLayout;
    tabs = new QTabWidget(this);
    auto* note = new QLabel(
        tr("Some aliases require saving and reloading\nthe profile to come into effect."), this);
    layout->addWidget(note);
    layout->addWidget(tabs);
    layout->addLayout(buttons);
    buttons->addWidget(ok, 1, Qt::AlignCenter);
    buttons->addWidget(cancel, 1, Qt::AlignCenter);
    // Slots run in the order they were connected, so the aliases reach the manager before quit
    // runs.
    connect(ok, &QPushButton::clicked, this, &VsAliasEditor::save);
    connect(ok, &QPushButton::clicked, this, &VsAliasEditor::quit);
    connect(cancel, &QPushButton::clicked, this, &VsAliasEditor::quit);
    load();
}

void VsAliasEditor::load() {
    clear();
    QStringList sources, aliases;
    manager->getAliases(sources, aliases);
    const QStringList groups = manager->getGroupNames();
    // The three lists are matched by index; value(i) gives an empty string where one is shorter.
    for (int i = 0; i < sources.size(); ++i) {
        auto* label = new QLabel(sources[i], this);
        label->setTextFormat(Qt::PlainText);  // a source name is never markup
        auto* edit = new QLineEdit(aliases.value(i), this);
        edit->setToolTip(tr("Resource name that will replace all occurrences of the original"));
        GroupTab& tab = findGroupTab(groups.value(i));
        // Adding to the grid makes the page the parent of both widgets, so they go when clear
        // deletes the page.
        tab.grid->addWidget(label, tab.rows, 0);
        tab.grid->addWidget(edit, tab.rows, 1);
        ++tab.rows;
    }
}

// Returns a reference into groupTabs, to be used only until the next tab is appended.
VsAliasEditor::GroupTab& VsAliasEditor::findGroupTab(const QString& group) {
    for (GroupTab& tab : groupTabs)
        if (tab.group == group) return tab;
    auto* page = new QWidget(tabs);
    auto* grid = new QGridLayout(page);
    grid->setVerticalSpacing(4);
    grid->setHorizontalSpacing(12);
    tabs->addTab(page, group);
    groupTabs.append(GroupTab{page, group, grid, 0});
    return groupTabs.last();
}

void VsAliasEditor::clear() {
    for (const GroupTab& tab : qAsConst(groupTabs)) {
        tabs->removeTab(tabs->indexOf(tab.page));
        // removeTab only takes the page out of the tab widget and does not delete it.
        delete tab.page;
    }
    groupTabs.clear();
}

void VsAliasEditor::save() {
    // The manager is emptied first and refilled tab by tab, so groups A, B, A come back as A, A,
    // B.
    manager->clearAliases();
    for (const GroupTab& tab : qAsConst(groupTabs)) {
        for (int row = 0;; ++row) {
            QLayoutItem* source = tab.grid->itemAtPosition(row, 0);
            QLayoutItem* alias = tab.grid->itemAtPosition(row, 1);
            auto* label = source ? qobject_cast<QLabel*>(source->widget()) : nullptr;
            auto* edit = alias ? qobject_cast<QLineEdit*>(alias->widget()) : nullptr;
            // load fills rows without gaps, so the first incomplete row is the end of the tab.
            if (!label || !edit) break;
            manager->addAlias(label->text(), edit->text(), tab.group);
        }
    }
}
