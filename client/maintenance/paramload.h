#pragma once
// The parameter loader: a button that lets the operator pick a file and sends the
// settings in it to the controller, and a label naming the file last loaded. In
// parameter mode it sends the named values of a parameter file (.aps); in table mode
// it sends a 257-point linearisation table from a lookup-table file (.lut), or one
// derived from a parameter file followed by the file's extended settings. A file is
// read and checked whole before anything is sent, so a refused file sends nothing.
// GUI thread only; the planning functions are pure and any thread may call them.

#include <QByteArray>
#include <QString>
#include <QVector>

#include "client/controls/control.h"
#include "client/maintenance/fileproblem.h"

class QLabel;
class QPushButton;
class QWidget;

class ParamLoad : public Control {
    Q_OBJECT
public:
    static constexpr int kTablePoints = 257;
    static constexpr int kTableAddress = 1423;  // plus the parameter index
    static constexpr int kTableCommit = 1435;

    // One step of a load: a SET of value to address and index, or (Word) the packed
    // word value sent to the named address "Address<address>".
    struct Send {
        enum Kind { Value, Word } kind;
        int address;
        int index;
        int value;
        bool operator==(const Send& o) const {
            return kind == o.kind && address == o.address && index == o.index && value == o.value;
        }
    };
    struct Plan {
        QVector<Send> sends;
        // Lines skipped (traced) and what was left unsent (shown); with refused the
        // file as a whole was turned down and sends is empty.
        FileProblems problems;
        FileProblems unsent;
        bool refused = false;
    };

    ParamLoad(QString caption, QWidget* parent, int paramIndex, int lut);

    // Parameter mode over a parameter file.
    static Plan planParameters(const QByteArray& bytes, const QString& fileName, int paramIndex);
    // Table mode over a lookup-table file, or over a parameter file when aps is set.
    static Plan planTable(const QByteArray& bytes, const QString& fileName, bool aps,
                          int paramIndex);

    static int GetAdrByName(const QString& name);
    static int GetExtAdrByName(const QString& name);
    // The name packing: text as UTF-8 in words of four bytes, the first byte highest,
    // padded with blanks; false (nothing packed) for more than 4 * count characters.
    // A text whose UTF-8 form is longer is cut at the last whole character that fits.
    static bool packText(const QString& text, int count, QVector<int>* words);

    int getParamIndex() const { return paramIndex; }
    int getLut() const { return lut; }
    QPushButton* getButton() const { return button; }
    QLabel* getLabel() const { return label; }

public slots:
    void Load();
    void LoadLUT();

private:
    // Asks for a file and reads it; false when nothing is to be loaded.
    bool chooseAndRead(const QString& filter, QString* path, QByteArray* bytes,
                       QString* selectedFilter);
    void run(const Plan& plan);
    void sendWord(int number, int word);

    QPushButton* button = nullptr;
    QLabel* label = nullptr;
    int paramIndex;
    int lut;
    QWidget* parent;
};
