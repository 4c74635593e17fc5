#pragma once
// The alias editor lists every entry of the string manager's alias table, one tab
// per alias group, each row a source name and its editable alias, and writes the
// edited aliases back on "Ok". Source names are not edited, added or removed here.
// The dialog that shows it connects quit() to its accept(). GUI thread only.

#include <QList>
#include <QString>
#include <QWidget>

class QGridLayout;
class QTabWidget;
class VStringManager;

class VsAliasEditor : public QWidget {
    Q_OBJECT
public:
    struct GroupTab {
        QWidget* page;  // child of the tab widget
        QString group;
        QGridLayout* grid;
        int rows;
    };

    VsAliasEditor(QWidget* parent, VStringManager* manager);

    void clear();
    // Made, with its page, when the group has none yet.
    GroupTab& findGroupTab(const QString& group);

public slots:
    // Discards the edits.
    void load();
    void save();

signals:
    void quit();

private:
    VStringManager* manager;  // not owned
    QTabWidget* tabs;
    QList<GroupTab> groupTabs;
};
