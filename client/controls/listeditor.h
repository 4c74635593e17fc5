#pragma once
// The two-list editor: a tree of available elements in named groups on the left,
// the ordered output list on the right, and between them the buttons that append
// the selected element, remove the current output row and move it up or down.
// The caller fills the tree and reads the list with getOutput. GUI thread only.

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;

class ListEditor : public QWidget {
    Q_OBJECT
public:
    explicit ListEditor(QWidget* parent = nullptr);

    void setHeaders(const QString& input, const QString& output);
    // A name ending in "-" is shown without it and cannot be chosen; tips[i] is
    // the description of names[i]. No group row for an empty list.
    void addInputStrings(const QString& group, const QStringList& names, const QStringList& tips);
    QStringList getOutput() const;
    // Empties both lists and headers without a signal.
    void clear();

signals:
    // True with the output's first row, false when its last row goes.
    void outputContentChanged(bool content);

protected slots:
    void add();
    void remove();
    void up();
    void down();
    void outputSelect();
    void inputSelect();

private:
    void moveCurrent(int by);

    QTreeWidget* inputTree;
    QListWidget* outputList;
    QPushButton* addButton;
    QPushButton* removeButton;
    QPushButton* upButton;
    QPushButton* downButton;
    QLabel* inputHeader;
    QLabel* outputHeader;
};
