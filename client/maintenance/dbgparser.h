#pragma once
// The script runner: sends low-level accesses to the controller's FPGA interface
// through named server parameters of its "Connect" list, one command typed into a
// box or a text file of commands run line by line, one line per tick of a 5 ms
// timer. The commands are "pset a,b,c,d" (write d), "pget a,b,c" (read) and
// "cset a,b,c" (command c); read-back values arrive as acknowledgements of
// "FpgaValue" and show in the value edit. GUI thread only; readScript and parse are
// pure.

#include <QByteArray>
#include <QString>
#include <QVector>
#include <memory>

#include "client/controls/control.h"
#include "client/maintenance/fileproblem.h"

class QComboBox;
class QFile;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QWidget;
class UnitEdit;

class DbgParser : public Control {
    Q_OBJECT
public:
    enum IncompleteReaction {
        ExecuteAll = 0,
        SkipIncomplete = 1,
        SkipComplete = 2,
        ErrorIncomplete = 3,
    };

    // Longer lines are invalid as a whole.
    static constexpr int kMaxLine = 1000;

    struct ScriptLine {
        QString text;  // without the line end, cut at a NUL
        bool endsRun;  // a line that begins with a NUL ends the script as its end does
        bool tooLong;
    };
    struct Script {
        QVector<ScriptLine> lines;
        FileProblems problems;  // the lines over kMaxLine characters
    };
    static Script readScript(const QByteArray& bytes, const QString& fileName);

    DbgParser(QWidget* parent, bool valueBox, bool file);
    ~DbgParser() override;

    // Numbers are appended to numbers; complete is false for a "pset" with three
    // numbers, whose value the value edit gives.
    bool parse(QString line, QString& command, QVector<int>& numbers, bool& complete) const;
    void execute(const QString& command, const QVector<int>& numbers);
    bool parseAndExecute(QString& text, IncompleteReaction reaction);

    bool hasValueBox() const { return valEdit != nullptr; }
    bool hasFile() const { return fileShown; }
    bool isRunning() const { return scriptFile != nullptr; }
    QComboBox* getCommandBox() const { return commandBox; }
    QSpinBox* getLineCounter() const { return lineCounter; }
    QLineEdit* getFileEdit() const { return fileEdit; }
    UnitEdit* getValueEdit() const { return valEdit; }
    QPushButton* getGoButton() const { return goButton; }
    QPushButton* getStepButton() const { return stepButton; }
    QPushButton* getExecuteButton() const { return execButton; }
    QPushButton* getSearchButton() const { return searchButton; }

public slots:
    void special(const QString& name, int value);
    void selectFile();
    void start(bool on);
    void step();
    void proceed();
    void calcButtonActivation();
    void valEditChange();
    void commit(DbgParser::IncompleteReaction reaction);
    void commit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stopWithError(const QString& text);

    std::unique_ptr<QFile> scriptFile;  // open exactly while a script runs
    Script script;
    int nextLine = 0;  // 0-based position in script of the line the next tick reads
    QPushButton* searchButton = nullptr;
    QPushButton* goButton = nullptr;
    QPushButton* stepButton = nullptr;
    QPushButton* execButton = nullptr;
    QComboBox* commandBox = nullptr;
    QSpinBox* lineCounter = nullptr;
    QLineEdit* fileEdit = nullptr;
    QTimer* tick = nullptr;
    UnitEdit* valEdit = nullptr;
    bool awaitReadBack = false;
    bool fileShown;
};
