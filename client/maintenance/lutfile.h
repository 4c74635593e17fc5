#pragma once
// The lookup-table file control: keeps a copy of the controller's lookup tables
// (LUTs) as the server acknowledges their entries ("Lut0", "Lut1", ... of the
// "Connect" list), saves the copy to a text file and loads such a file back, whole
// or one restore group at a time. Every LUT has the same number of entries; file
// values are device values divided by the scale. GUI thread only; readLutFile and
// writeLutFile are pure.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

#include "client/controls/control.h"
#include "client/maintenance/fileproblem.h"

class QComboBox;
class QPushButton;
class QWidget;

class LutFile : public Control {
    Q_OBJECT
public:
    // What data shows for an entry never acknowledged; whether it was is kept
    // apart, since -999 is a value a device may hold too.
    static constexpr int kNoValue = -999;

    struct Layout {
        int lutSize = 0;
        double scale = 1;
        QString header;
        QList<QString> names;
    };
    struct ReadResult {
        QVector<QVector<int>> data;  // device values; empty when refused
        QString message;             // the box text of a refusal, empty when read
        FileProblems problems;
    };
    // A LUT file read against layout (its count, size and scale).
    static ReadResult readLutFile(const QByteArray& bytes, const QString& fileName,
                                  const Layout& layout);
    // The file text of data; refused (empty, with the reason in *problem) while an
    // entry is not acknowledged, a text holds a line break or a value would not
    // load back as itself.
    static QByteArray writeLutFile(const Layout& layout, const QVector<QVector<int>>& data,
                                   const QVector<QVector<bool>>& acknowledged, QString* problem);

    LutFile(QWidget* parent, int lutSize, double scale, QString header, QString lutNames);

    int getLutSize() const { return layout.lutSize; }
    double getScale() const { return layout.scale; }
    QString getHeader() const { return layout.header; }
    const QList<QString>& getLutNames() const { return layout.names; }
    const QList<QString>& getRestoreGroups() const { return groups; }
    const QVector<QVector<int>>& getData() const { return data; }
    QComboBox* getRestoreBox() const { return restoreBox; }
    QPushButton* getLoadButton() const { return loadButton; }
    QPushButton* getSaveButton() const { return saveButton; }

public slots:
    void special(const QString& name, int index, int length, int* values);
    void onLoad();
    void onSave();

private:
    Layout layout;
    QList<QString> groups;  // per LUT, its restore group
    QVector<QVector<int>> data;
    QVector<QVector<bool>> acknowledged;  // per entry of data
    QComboBox* restoreBox = nullptr;
    QPushButton* loadButton = nullptr;
    QPushButton* saveButton = nullptr;
};
