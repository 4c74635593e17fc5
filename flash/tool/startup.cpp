#include "flash/tool/startup.h"

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QScrollArea>
#include <cstring>
#include <ostream>
#include <string>

#include "base/algo.h"
#include "base/trace.h"
#include "flash/tool/modal.h"

// Written by the build: the commit and its date.
#include "flash/tool/buildstamp.h"

namespace {

// Trace flags of flashtool.log: information lines, every telegram class.
constexpr int kTraceFlags = 510;

const FlashOptionRow* findRow(char letter) {
    for (const FlashOptionRow* row = flashOptionTable;; ++row) {
        if (row->letter == ' ') return nullptr;  // the end row sets nothing
        if (row->letter == letter) return row;
    }
}

}  // namespace

FlashOptions flashParseCommandLine(int argc, const char* const* argv) {
    FlashOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg || arg[0] != '-' || arg[1] == '-') continue;
        for (const char* c = arg + 1; *c; ++c)
            if (const FlashOptionRow* row = findRow(*c)) options.flag(row->index) = 1;
    }
    return options;
}

namespace {

void writeOptionList(std::ostream& out) {
    out << "Usage: flashtool [-";
    for (const FlashOptionRow* row = flashOptionTable; row->letter != ' '; ++row)
        out << static_cast<char>(row->letter);
    out << "]... [--help] [--version]\n"
           "Options can be grouped behind one dash (-sat).\n";
    for (const FlashOptionRow* row = flashOptionTable; row->letter != ' '; ++row)
        out << "  -" << static_cast<char>(row->letter) << "  " << row->text << '\n';
    out << "  --help     Print these options and exit\n"
           "  --version  Print the version and exit\n";
}

}  // namespace

int flashLongOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg || std::strncmp(arg, "--", 2) != 0) continue;
        if (std::strcmp(arg, "--help") == 0) {
            help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            version = true;
        } else {
            err << "flashtool: unknown option " << arg << '\n';
            writeOptionList(err);
            return 2;
        }
    }
    if (help) {
        writeOptionList(out);
        return 0;
    }
    if (version) {
        out << "flashtool " << flashBuildRevision() << " - " << flashBuildDate() << '\n';
        return 0;
    }
    return -1;
}

bool flashRunOptionsDialog(FlashOptions* options) {
    auto* dialog = new QDialog(nullptr);
    dialog->setWindowTitle(QStringLiteral("Flasher Options"));
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* grid = new QGridLayout(dialog);
    grid->setContentsMargins(20, 10, 20, 10);
    auto* ok = new QPushButton(QStringLiteral("Ok"), dialog);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    QList<QCheckBox*> boxes;
    int r = 0;
    for (const FlashOptionRow* row = flashOptionTable; row->letter != ' '; ++row, ++r) {
        grid->addWidget(new QLabel(QString::fromLatin1(row->text), dialog), r, 0);
        auto* box = new QCheckBox(dialog);
        box->setChecked(options->flag(row->index) != 0);
        grid->addWidget(box, r, 1);
        grid->addWidget(new QLabel(QStringLiteral("(-%1)").arg(
                                       QChar::fromLatin1(static_cast<char>(row->letter))),
                                   dialog),
                        r, 2);
        boxes.append(box);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, r + 1, 0, 1, 3);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    const bool accepted = flashExecDialog(dialog) == QDialog::Accepted;
    if (accepted) {
        int i = 0;
        for (const FlashOptionRow* row = flashOptionTable; row->letter != ' '; ++row, ++i)
            options->flag(row->index) = boxes[i]->isChecked() ? 1 : 0;
    }
    dialog->deleteLater();
    return accepted;
}

const char* flashBuildRevision() {
    static const std::string text = algoExtractCvsHeader(FLASHTOOL_REVISION);
    return text.c_str();
}

const char* flashBuildDate() {
    static const std::string text = algoExtractCvsHeader(FLASHTOOL_DATE);
    return text.c_str();
}

void flashPrepareStart(FlashOptions* options) {
    if (options->showOptions) flashRunOptionsDialog(options);
    options->detailView = options->detailedVersion;
    if (options->traceFile) {
        traceInit("flashtool.log", "QzFlash", kTraceFlags);
        traceTrace("Starting flashtool %s - %s", flashBuildRevision(), flashBuildDate());
    }
}

QWidget* mkDebug() {
    auto* window = new QWidget;
    auto area = [](QWidget* parent, const char* colour) {
        auto* w = new QWidget(parent);
        w->setStyleSheet(QStringLiteral("background-color: %1;").arg(QLatin1String(colour)));
        w->setAttribute(Qt::WA_StyledBackground);
        w->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
        return w;
    };
    window->setStyleSheet(QStringLiteral("background-color: orange;"));
    window->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    auto* grid = new QGridLayout(window);
    grid->addWidget(area(window, "green"), 0, 0);
    grid->addWidget(area(window, "blue"), 0, 1);
    grid->addWidget(area(window, "yellow"), 2, 0);
    grid->addWidget(area(window, "black"), 2, 1);
    auto* scroll = new QScrollArea(window);
    scroll->setWidgetResizable(true);
    scroll->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    scroll->setWidget(area(nullptr, "red"));
    grid->addWidget(scroll, 1, 0, 1, 2);
    window->show();
    scroll->show();
    return window;
}
