#include "client/maintenance/dbgparser.h"

#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "base/trace.h"
#include "client/controls/images/fileopen.xpm"
#include "util/qthelpers.h"
#include "util/substwidget.h"
#include "util/unitedit.h"

DbgParser::Script DbgParser::readScript(const QByteArray& bytes, const QString& fileName) {
    Script s;
    int line = 0;
    for (int at = 0; at < bytes.size();) {
        int end = bytes.indexOf('\n', at);
        const int next = end < 0 ? bytes.size() : end + 1;
        if (end < 0) end = bytes.size();
        ++line;
        QByteArray raw = bytes.mid(at, end - at);
        at = next;
        const int nul = raw.indexOf('\0');
        ScriptLine l{QString(), nul == 0, false};
        if (nul >= 0) raw.truncate(nul);
        if (raw.endsWith('\r')) raw.chop(1);
        l.text = QString::fromUtf8(raw);
        if (l.text.size() > kMaxLine) {
            l.tooLong = true;
            s.problems.push_back(
                {fileName, line, QStringLiteral("longer than %1 characters").arg(kMaxLine)});
        }
        s.lines.push_back(l);
    }
    return s;
}

DbgParser::DbgParser(QWidget* parent, bool valueBox, bool file)
    : Control(parent, QString()), fileShown(file) {
    widget = new QWidget(parent);
    auto* grid = new QGridLayout(widget);
    qth_setLayoutParams(grid, 4, 5);

    searchButton = new QPushButton(widget);
    searchButton->setIcon(qth_makeIcon(fileopen));
    goButton = new QPushButton(tr("Go"), widget);
    goButton->setCheckable(true);
    stepButton = new QPushButton(tr("St"), widget);
    execButton = new QPushButton(tr("Ex"), widget);
    const int side = goButton->sizeHint().height();
    for (QPushButton* b : {searchButton, goButton, stepButton, execButton}) {
        b->setFixedSize(side, side);
        b->setAutoDefault(false);
    }

    commandBox = new QComboBox(widget);
    commandBox->setEditable(true);
    commandBox->setInsertPolicy(QComboBox::NoInsert);
    lineCounter = qth_makeSpinBox(1, 10000, 1, widget);
    fileEdit = new QLineEdit(widget);
    tick = new QTimer(this);

    goButton->setToolTip(tr("Run script"));
    stepButton->setToolTip(tr("Script single step"));
    execButton->setToolTip(tr("Execute command"));
    searchButton->setToolTip(tr("Select script file"));
    commandBox->setToolTip(tr("Single command"));
    fileEdit->setToolTip(tr("Script file name"));
    lineCounter->setToolTip(tr("Current line of script file"));

    grid->addWidget(new QLabel(tr("Cmd"), widget), 0, 0);
    if (valueBox) {
        valEdit = new UnitEdit(widget, UnitEdit::InputPfFixed, nullptr, false,
                               QStringLiteral("ScriptValue"));
        valEdit->configure(QString(), 'X', 1, 0, -65535, 65535, false);
        valEdit->setResolution(5);
        valEdit->setValue(0);
        valEdit->setMinimumWidth(10);
        valEdit->setToolTip(tr("Value for command"));
        grid->addWidget(commandBox, 0, 1);
        grid->addWidget(valEdit, 0, 2);
        connect(valEdit, &UnitEdit::changed, this, &DbgParser::valEditChange);
    } else {
        grid->addWidget(commandBox, 0, 1, 1, 2);
    }
    grid->addWidget(execButton, 0, 3);
    auto* fileLabel = new QLabel(tr("File"), widget);
    auto* lineLabel = new QLabel(tr("Line"), widget);
    grid->addWidget(fileLabel, 1, 0);
    grid->addWidget(fileEdit, 1, 1, 1, 2);
    grid->addWidget(searchButton, 1, 3);
    grid->addWidget(lineLabel, 2, 0);
    grid->addWidget(lineCounter, 2, 1);
    grid->addWidget(goButton, 2, 2, Qt::AlignRight);
    grid->addWidget(stepButton, 2, 3);
    grid->setColumnStretch(1, 100);
    grid->setColumnStretch(2, 50);
    if (!file)
        for (QWidget* w : std::initializer_list<QWidget*>{
                 fileLabel, fileEdit, searchButton, lineLabel, lineCounter, goButton, stepButton})
            w->hide();

    commandBox->installEventFilter(this);
    commandBox->lineEdit()->installEventFilter(this);
    connect(this, &Control::ackdx, this, [this](const QString& n, int v, int) { special(n, v); });
    connect(searchButton, &QPushButton::clicked, this, &DbgParser::selectFile);
    connect(goButton, &QPushButton::toggled, this, &DbgParser::start);
    connect(stepButton, &QPushButton::clicked, this, &DbgParser::step);
    connect(execButton, &QPushButton::clicked, this, [this] { commit(); });
    connect(tick, &QTimer::timeout, this, &DbgParser::proceed);
    connect(fileEdit, &QLineEdit::textChanged, this, &DbgParser::calcButtonActivation);
    connect(commandBox, &QComboBox::editTextChanged, this, &DbgParser::calcButtonActivation);
    connect(commandBox, QOverload<int>::of(&QComboBox::activated), this,
            &DbgParser::calcButtonActivation);
    calcButtonActivation();
}

DbgParser::~DbgParser() = default;

bool DbgParser::parse(QString line, QString& command, QVector<int>& numbers, bool& complete) const {
    line = line.simplified();
    complete = true;
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
        command.clear();
        return true;
    }
    const QStringList parts = line.split(QLatin1Char(' '));
    if (parts.size() != 2) return false;
    command = parts[0].toLower();
    int count = 0;
    for (const QString& n : parts[1].split(QLatin1Char(','))) {
        bool ok = false;
        const int v = n.toInt(&ok, 10);
        if (!ok || n.trimmed() != n) return false;
        numbers.append(v);
        ++count;
    }
    if (command == QLatin1String("pset") && count == 4) return true;
    if ((command == QLatin1String("pget") || command == QLatin1String("cset")) && count == 3)
        return true;
    if (command == QLatin1String("pset") && count == 3 && valEdit) {
        complete = false;
        return true;
    }
    return false;
}

void DbgParser::execute(const QString& command, const QVector<int>& n) {
    if (command == QLatin1String("pset") && n.size() >= 4) {
        setSlot(QStringLiteral("FpgaPT"), n[0]);
        setSlot(QStringLiteral("FpgaPI"), n[1]);
        setSlot(QStringLiteral("FpgaPN"), n[2]);
        setSlot(QStringLiteral("FpgaValue"), n[3]);
        setSlot(QStringLiteral("CommitVal"), 1);
        awaitReadBack = true;
    } else if (command == QLatin1String("pget") && n.size() >= 3) {
        setSlot(QStringLiteral("FpgaPT"), n[0]);
        setSlot(QStringLiteral("FpgaPI"), n[1]);
        setSlot(QStringLiteral("FpgaPN"), n[2]);
        setSlot(QStringLiteral("CommitGet"), 1);
        awaitReadBack = true;
    } else if (command == QLatin1String("cset") && n.size() >= 3) {
        setSlot(QStringLiteral("FpgaPT"), n[0]);
        setSlot(QStringLiteral("FpgaPI"), n[1]);
        setSlot(QStringLiteral("FpgaPN"), 0);
        setSlot(QStringLiteral("FpgaCommand"), n[2]);
        setSlot(QStringLiteral("CommitCmd"), 1);
    }
}

bool DbgParser::parseAndExecute(QString& text, IncompleteReaction reaction) {
    QString command;
    QVector<int> numbers;
    bool complete = true;
    bool run = false;
    bool error = !parse(text, command, numbers, complete);
    if (!error) {
        switch (reaction) {
            case ExecuteAll:
                run = true;
                break;
            case SkipIncomplete:
                run = complete;
                break;
            case SkipComplete:
                run = !complete;
                break;
            case ErrorIncomplete:
                run = complete;
                error = !complete;
                break;
        }
    }
    if (error) {
        text.insert(0, QStringLiteral("[error] "));
        return false;
    }
    if (!run) return false;
    if (!complete) numbers.append(static_cast<int>(valEdit->getValue()));
    execute(command, numbers);
    qth_setWidgetColor(commandBox->lineEdit(), QColor("white"), false);
    return true;
}

void DbgParser::commit(IncompleteReaction reaction) {
    QString text = commandBox->currentText();
    if (commandBox->count() == 0 || commandBox->itemText(0) != text) {
        commandBox->insertItem(0, text);
        commandBox->setCurrentIndex(0);
    }
    parseAndExecute(text, reaction);
    commandBox->setEditText(text);
}

void DbgParser::commit() {
    commit(ExecuteAll);
}

void DbgParser::special(const QString& name, int value) {
    if (name != QLatin1String("FpgaValue") || !valEdit || !awaitReadBack) return;
    valEdit->setValue(value);
    awaitReadBack = false;
}

void DbgParser::valEditChange() {
    commit(SkipComplete);
}

bool DbgParser::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == commandBox || watched == commandBox->lineEdit()) &&
        event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return && key->modifiers() == Qt::NoModifier) {
            commit(SkipIncomplete);
            return true;
        }
    }
    return Control::eventFilter(watched, event);
}

void DbgParser::calcButtonActivation() {
    QString command;
    QVector<int> numbers;
    bool complete = true;
    const QString text = commandBox->currentText();
    const bool valid = parse(text, command, numbers, complete);
    const bool exists = QFileInfo(fileEdit->text()).isFile();
    const bool running = isRunning();
    goButton->setEnabled(running || exists);
    stepButton->setEnabled(exists && !running);
    execButton->setEnabled(!running && valid);
    if (valEdit) valEdit->setDefaultColor(QColor(valid && !complete ? "white" : "lightgrey"));
    qth_setWidgetColor(commandBox->lineEdit(),
                       QColor(text.isEmpty() ? "white"
                              : valid        ? "lightgreen"
                                             : "red"),
                       false);
}

void DbgParser::selectFile() {
    SubstitutableWidget::moveDisplaysOnTop(false);
    const QString path = qth_getOpenFileName(widget, tr("Select Script File"), fileEdit->text(),
                                             tr("Text files (*.txt);;All files (*)"));
    if (!path.isEmpty()) {
        fileEdit->setText(path);
        lineCounter->setValue(1);
        calcButtonActivation();
    }
    SubstitutableWidget::moveDisplaysOnTop(true);
}

void DbgParser::stopWithError(const QString& text) {
    start(false);
    qth_critical(widget, tr("Error"), text);
}

void DbgParser::start(bool on) {
    if (!on) {
        tick->stop();
        scriptFile.reset();
        script = Script();
        goButton->setChecked(false);
        calcButtonActivation();
        return;
    }
    if (isRunning()) {
        calcButtonActivation();
        return;
    }
    tick->start(5);
    const QString path = fileEdit->text();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        stopWithError(tr("Can't open file"));
        return;
    }
    script = readScript(file->readAll(), QFileInfo(path).fileName());
    scriptFile = std::move(file);
    nextLine = lineCounter->value() - 1;
    if (nextLine > script.lines.size()) {
        stopWithError(tr("Line not found"));
        return;
    }
    if (!goButton->isChecked()) {
        const QSignalBlocker quiet(goButton);
        goButton->setChecked(true);
    }
    calcButtonActivation();
}

void DbgParser::proceed() {
    if (!isRunning()) {
        start(false);
        return;
    }
    if (nextLine >= script.lines.size() || script.lines[nextLine].endsRun) {
        start(false);
        return;
    }
    const ScriptLine line = script.lines[nextLine++];
    const QString source = QFileInfo(fileEdit->text()).fileName();
    QString text = line.tooLong ? line.text.left(kMaxLine) : line.text;
    bool ok = false;
    if (line.tooLong)
        text.insert(0, QStringLiteral("[error] "));
    else
        ok = parseAndExecute(text, ErrorIncomplete);
    commandBox->setEditText(text);
    if (ok) {
        lineCounter->setValue(lineCounter->value() + 1);
        return;
    }
    const FileProblem p{source, lineCounter->value(),
                        line.tooLong ? QStringLiteral("longer than %1 characters").arg(kMaxLine)
                                     : QStringLiteral("invalid command")};
    traceError(false, "Script %s", p.text().toUtf8().constData());
    start(false);
}

void DbgParser::step() {
    start(true);
    proceed();
    start(false);
}
