#pragma once
// PathAction holds the actions taken at the points of a scanner path: a list of
// named actions chosen from a built-in table, shown in the user's display texts,
// read from and written to action list files and sent to the server as action
// codes after every change. The path itself belongs to PathControl; the two meet
// only in the server. GUI thread only.

#include <QString>
#include <QStringList>
#include <vector>

#include "client/controls/control.h"

class QComboBox;
class QIODevice;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class VStringManager;

class PathAction : public Control {
    Q_OBJECT
public:
    struct ActionType {
        QString name;  // the built-in name
        QString text;  // what the user sees
        int code;
    };

    // caption is not used; manager (not owned) translates the built-in names.
    PathAction(const QString& caption, QWidget* parent, VStringManager* manager);
    ~PathAction() override;

    // The first entry whose name or text is exactly text, or -1.
    static int findName(const std::vector<ActionType>& table, const QString& text);
    int findName(const QString& text) const { return findName(actionTable, text); }
    // The display texts of the lines of an action list that name an entry of table,
    // in file order, up to the first empty line. Each line skipped is traced with
    // source and its line number.
    static QStringList readActionList(QIODevice& in, const QString& source,
                                      const std::vector<ActionType>& table);
    // The lines an action list file holds for texts into *lines: each display text
    // as it is where the reader takes it as a line, else the entry's built-in name
    // (an empty text, one with a line break or longer than a line the reader
    // takes). A text of no entry stays as it is. Empty, or the error text for the
    // user when a text could be written in neither form.
    static QString actionListLines(const QStringList& texts, const std::vector<ActionType>& table,
                                   QStringList* lines);
    void sendActionList();

    // State, for tests.
    const std::vector<ActionType>& getActionTable() const { return actionTable; }
    bool getHoribaEnabled() const { return horibaEnabled; }
    QStringList listTexts() const;
    QComboBox* getActionCombo() const { return actionCombo; }
    QListWidget* getListWidget() const { return listWidget; }
    QPushButton* addButton() const { return buttons[0]; }
    QPushButton* loadButton() const { return buttons[1]; }
    QPushButton* saveButton() const { return buttons[2]; }
    QPushButton* getDeleteButton() const { return buttons[3]; }

public slots:
    void valueChanged(int value);
    void special(const QString& name, int value);
    void specialIndex(const QString& name, int index, int length, int* values);
    void clickedClearButton();
    void clickedLoadButton();
    void clickedSaveButton();
    void clickedInsertButton();
    void enableButtons();
    void actionListDoubleClicked(QListWidgetItem* item);
    void fillActionTable();

private:
    // The list keeps the width of the widest action it may hold.
    void fitListWidth();

    std::vector<ActionType> actionTable;
    bool horibaEnabled = false;
    VStringManager* stringManager;
    QComboBox* actionCombo;
    QListWidget* listWidget;
    QPushButton* buttons[4];  // add, load, save, delete
};
