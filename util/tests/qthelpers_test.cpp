/*
 * Tests a set of Qt helper functions, a serial-number parser, a process class whose child survives
 * it, and a seam that lets tests answer modal dialogs. In the seam tests a QthResponderScope
 * installs a callback; the qth_ call that would block on a user passes it a QthModalRequest, and
 * the button, file or action the callback picks becomes the call's result. The scope's end puts
 * the earlier responder back, so a scope must enclose the call it answers. With no responder the
 * real dialog runs its event loop.
 */
#include "util/qthelpers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "base/algo.h"
#include "base/testkit/childserver.h"
#include "util/tests/guitest.h"

namespace {

TEST(QtHelpers, ConvertsToLatin1CutAtNul) {
    // The euro sign, three bytes in UTF-8, becomes a single '?'. The length 3 keeps the NUL inside
    // the fourth QString, so the cut to "a" happens in qth_q2s and not while the case is built.
    struct Case {
        QString text;
        std::string expected;
    } cases[] = {
        {QStringLiteral("abc"), "abc"},
        {QString::fromUtf8("\xc3\xa4rger"), "\xe4rger"},  // ä is Latin-1
        {QString::fromUtf8("5 \xe2\x82\xac"), "5 ?"},     // € is not
        {QString::fromLatin1("a\0b", 3), "a"},
        {QString(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.expected, qth_q2s(c.text));
    }
}

TEST(QtHelpers, PaintsForegroundOrBackgroundInAllGroups) {
    QLabel label;
    qth_setWidgetColor(&label, QColor("red"), false);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        EXPECT_EQ(QColor("red"), label.palette().color(group, label.backgroundRole()));
    EXPECT_TRUE(label.autoFillBackground());

    // The last argument picks the role: true paints the foreground, and the red background from
    // before must survive.
    qth_setWidgetColor(&label, QColor("blue"), true);
    EXPECT_EQ(QColor("blue"), label.palette().color(QPalette::Disabled, label.foregroundRole()));
    EXPECT_EQ(QColor("red"), label.palette().color(QPalette::Active, label.backgroundRole()));
    EXPECT_TRUE(label.autoFillBackground());

    // An invalid colour for the background takes the filling away again.
    qth_setWidgetColor(&label, QColor(), false);
    EXPECT_FALSE(label.autoFillBackground());
}

TEST(QtHelpers, MakesSpinBoxesAndSetsLayoutSpacing) {
    QWidget parent;
    QSpinBox* box = qth_makeSpinBox(-5, 20, 3, &parent);
    EXPECT_EQ(&parent, box->parent());
    EXPECT_EQ(-5, box->minimum());
    EXPECT_EQ(20, box->maximum());
    EXPECT_EQ(3, box->singleStep());

    // A spacing of -1 means the margin is used for it too, so 4 and -1 give 4; 0 is a real spacing
    // and stays 0.
    struct Case {
        int margin, spacing, expectedSpacing;
    } cases[] = {{4, -1, 4}, {2, 7, 7}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spacing);
        QHBoxLayout layout;
        qth_setLayoutParams(&layout, c.margin, c.spacing);
        EXPECT_EQ(QMargins(c.margin, c.margin, c.margin, c.margin), layout.contentsMargins());
        EXPECT_EQ(c.expectedSpacing, layout.spacing());
    }
}

const char* const kRed[] = {"2 2 1 1", "r c #ff0000", "rr", "rr"};
const char* const kBlue[] = {"2 2 1 1", "b c #0000ff", "bb", "bb"};

TEST(QtHelpers, IconsCarryADisabledImageWhenGiven) {
    const QIcon both = qth_makeIcon(kRed, kBlue);
    EXPECT_EQ(QColor("red"), both.pixmap(2, 2, QIcon::Normal).toImage().pixelColor(0, 0));
    EXPECT_EQ(QColor("blue"), both.pixmap(2, 2, QIcon::Disabled).toImage().pixelColor(0, 0));
    const QIcon one = qth_makeIcon(kRed);
    EXPECT_FALSE(one.isNull());
    // Without its own disabled image Qt greys the normal one.
    EXPECT_NE(QColor("blue"), one.pixmap(2, 2, QIcon::Disabled).toImage().pixelColor(0, 0));
}

TEST(QtHelpers, PrintsPrefixLetters) {
    struct Case {
        char letter;
        QString text;
    } cases[] = {
        {'k', "k"},
        {'M', "M"},
        {' ', ""},
        {'X', ""},
        {'u', QString::fromUtf8("\xc2\xb5")},
        {'\xb5', QString::fromUtf8("\xc2\xb5")},
        {'q', "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        EXPECT_EQ(c.text, algoGetPrintablePrefix(c.letter));
    }
}

TEST(SerialNumbers, ReadsEveryWrittenLayout) {
    // The layouts differ in number base: "0D 12 345" is read as hexadecimal 0xD12345 and "10 23
    // 456" as decimal 1023456. The RAXI form yields its last group, accepted here for 3 and 8 and
    // refused for 0 and 9. A refused text gives value 0 and variant ' '.
    struct Case {
        const char* text;
        unsigned value;
        bool valid;
        char variant;
    } cases[] = {
        {"0D 12 345", 0xD12345, true, 'D'},    {"0D12345", 0xD12345, true, 'D'},
        {"D12345", 0xD12345, true, 'D'},       {"0f ff fff", 0xFFFFFF, true, 'F'},
        {"0C 12 345", 0, false, ' '},          {"RAXI 1201 0003", 3, true, 'E'},
        {"RAXI 1201 0008", 8, true, 'E'},      {"RAXI 1201 0000", 0, false, ' '},
        {"RAXI 1201 0009", 0, false, ' '},     {"raxi 1201 0003", 0, false, ' '},
        {"10 23 456", 1023456, true, ' '},     {"12 01 999", 1201999, true, ' '},
        {"10 00 999", 0, false, ' '},          {"A 05 1234", 0x4154D2, true, 'A'},
        {"a 05 1234", 0x4154D2, true, 'A'},    {"A 99 9999", 0x6241370F, true, 'A'},
        {"A 0x 1234", 0, false, ' '},          {"AB 12 3456", 0xC7006240, true, 'A'},
        {"ab 12 3456", 0xC7006240, true, 'A'}, {"A1 12 3456", 0, false, ' '},
        {"AB 12 34x6", 0, false, ' '},         {"empty", 0, false, ' '},
        {"inv. (5)", 0, false, ' '},           {"", 0, false, ' '},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both outputs start with values the row does not expect, so the parser must write them
        // even when it refuses the text.
        bool valid = !c.valid;
        QChar variant('?');
        EXPECT_EQ(c.value, algoParseSerial(QString::fromLatin1(c.text), &valid, &variant));
        EXPECT_EQ(c.valid, valid);
        EXPECT_EQ(QChar(c.variant), variant);
    }
    EXPECT_EQ(0xD12345u, algoParseSerial(QStringLiteral("0D12345")));  // no out-pointers
}

TEST(SerialNumbers, OneLetterFormWritesADiagnosticLine) {
    testing::internal::CaptureStdout();
    algoParseSerial(QStringLiteral("A 05 1234"));
    algoParseSerial(QStringLiteral("0D 12 345"));  // other layouts write nothing
    std::fflush(stdout);
    EXPECT_EQ("number(3): 0x004154d2 00000000010000010101010011010010\n",
              testing::internal::GetCapturedStdout());
}

// ---- Surviving process ----

using testkit::processAlive;

// The signal mask of ignored signals, from the process's status file.
unsigned long long ignoredSignals(qint64 pid) {
    // Linux lists a process's state in /proc. An unreadable file or a missing line gives 0, which
    // fails the caller's bit test instead of passing it by chance.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigIgn:")) return line.mid(7).trimmed().toULongLong(nullptr, 16);
    return 0;
}

TEST(SurvivingProcess, ChildOutlivesTheObjectInASessionOfItsOwn) {
    qint64 pid = 0;
    {
        // The inner block destroys the process object while sleep still runs; the checks after it
        // look at the child alone.
        SurvivingProcess process;
        process.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        ASSERT_TRUE(process.waitForStarted(10000));
        pid = process.processId();
    }
    // The id must be positive before the calls below: 0 would mean the test's own process to
    // getsid and its whole process group to kill.
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(processAlive(pid));
    EXPECT_EQ(static_cast<pid_t>(pid), ::getsid(static_cast<pid_t>(pid)));
    EXPECT_NE(::getpgrp(), ::getpgid(static_cast<pid_t>(pid)));
    // Signal n is bit n - 1 of the mask; SIGPIPE is 13 on Linux, so bit 12, 0x1000. Ignoring it
    // lets a write to the closed pipe return an error instead of ending the child.
    EXPECT_TRUE(ignoredSignals(pid) & (1ull << (SIGPIPE - 1)));
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

TEST(SurvivingProcess, IsAPlainProcessWhileItLives) {
    SurvivingProcess process;
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo ready")});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(QByteArray("ready\n"), process.readAllStandardOutput());
    EXPECT_EQ(0, process.exitCode());
}

// ---- The modal seam ----

TEST(ModalSeam, MessageBoxReturnsTheRespondersButtonAtOnce) {
    QthModalRequest seen;
    QthResponderScope scope([&](QthModalRequest& r) {
        seen.kind = r.kind;
        seen.title = r.title;
        seen.text = r.text;
        seen.choices = r.choices;
        EXPECT_TRUE(r.clickButton(QMessageBox::No));
    });
    EXPECT_EQ(QMessageBox::No, qth_question(nullptr, "Delete", "Delete the file?"));
    EXPECT_EQ(QthModalRequest::MessageBox, seen.kind);
    EXPECT_EQ(QStringLiteral("Delete"), seen.title);
    EXPECT_EQ(QStringLiteral("Delete the file?"), seen.text);
    EXPECT_TRUE(seen.choices.contains("Yes"));
    EXPECT_TRUE(seen.choices.contains("No"));
    EXPECT_EQ(2, seen.choices.size());
}

TEST(ModalSeam, EveryBoxKindAndTheUnansweredBox) {
    QStringList titles;
    QthResponderScope scope([&](QthModalRequest& r) {
        titles.append(r.title);
        // The box titled "silent" gets no click and yields NoButton, which a caller must expect
        // besides the buttons it offered.
        if (r.title != "silent") r.clickButton(QStringLiteral("OK"));
    });
    EXPECT_EQ(QMessageBox::Ok, qth_information(nullptr, "i", "x"));
    EXPECT_EQ(QMessageBox::Ok, qth_warning(nullptr, "w", "x"));
    EXPECT_EQ(QMessageBox::Ok, qth_critical(nullptr, "c", "x"));
    EXPECT_EQ(QMessageBox::NoButton, qth_warning(nullptr, "silent", "x"));
    EXPECT_FALSE(
        QthModalRequest().clickButton(QMessageBox::Ok));  // a request without a box refuses
    EXPECT_EQ((QStringList{"i", "w", "c", "silent"}), titles);
}

TEST(ModalSeam, OwnMessageBoxButtonsAreClickedByText) {
    QMessageBox box(QMessageBox::Question, "Server", "The server is not running.");
    QPushButton* later = box.addButton("Retry &later", QMessageBox::ActionRole);
    box.addButton(QMessageBox::Abort);
    QthResponderScope scope([&](QthModalRequest& r) {
        QStringList choices = r.choices;
        // Sorted because Qt orders the buttons by the platform's style.
        choices.sort();
        EXPECT_EQ((QStringList{"Abort", "Retry later"}), choices);
        // The whole text must match, without the '&' of the mnemonic: "Retry" does not reach
        // "Retry &later".
        EXPECT_FALSE(r.clickButton(QStringLiteral("Retry")));
        EXPECT_TRUE(r.clickButton(QStringLiteral("Retry later")));
    });
    qth_execDialog(&box);
    // Qt leaves the return value of a box with custom buttons opaque, so clickedButton tells which
    // one was pressed.
    EXPECT_EQ(later, box.clickedButton());
}

// A dialog with a label, a field and OK/Cancel, as most dialogs of the suite.
class SmallDialog : public QDialog {
public:
    // The layout makes the added widgets children of the dialog, which deletes them; the label's
    // text is what a request reports as its text.
    SmallDialog() {
        setWindowTitle("Step Width");
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel("Width:"));
        field = new QSpinBox;
        layout->addWidget(field);
        buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }
    QSpinBox* field;
    QDialogButtonBox* buttons;
};

TEST(ModalSeam, DialogsAreAnsweredThroughTheirOwnButtons) {
    SmallDialog dialog;
    // The spies live through all four runs of the same dialog, so their counts add up.
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    {
        QthResponderScope scope([&](QthModalRequest& r) {
            EXPECT_EQ(QthModalRequest::Dialog, r.kind);
            EXPECT_EQ(QStringLiteral("Step Width"), r.title);
            EXPECT_EQ(QStringLiteral("Width:"), r.text);
            EXPECT_EQ((QStringList{"OK", "Cancel"}), r.choices);
            EXPECT_EQ(&dialog, r.widget);
            dialog.field->setValue(42);
            EXPECT_TRUE(r.clickButton(QStringLiteral("OK")));
        });
        EXPECT_EQ(QDialog::Accepted, qth_execDialog(&dialog));
    }
    EXPECT_EQ(42, dialog.field->value());
    EXPECT_EQ(1, accepted.count());

    dialog.buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    {
        // After the refused click nothing closes the dialog, and the call ends as Rejected, with
        // the rejected signal sent once.
        QthResponderScope scope([&](QthModalRequest& r) {
            EXPECT_FALSE(r.clickButton(QStringLiteral("OK")));  // disabled, as for a user
        });
        EXPECT_EQ(QDialog::Rejected, qth_execDialog(&dialog));
    }
    EXPECT_EQ(1, rejected.count());
    {
        // A result of 7 is neither Accepted nor Rejected, so QDialog sends neither signal; the
        // accepted count therefore grows from 1 to 2 by the accept below alone.
        QthResponderScope scope([&](QthModalRequest& r) { r.done(7); });
        EXPECT_EQ(7, qth_execDialog(&dialog));
    }
    {
        QthResponderScope scope([&](QthModalRequest& r) { r.accept(); });
        EXPECT_EQ(QDialog::Accepted, qth_execDialog(&dialog));
    }
    EXPECT_EQ(2, accepted.count());
}

TEST(ModalSeam, DialogThatDeletesItselfOnClose) {
    // QPointer turns null when the dialog deletes itself, which gives the last line its condition.
    // The call must still return Accepted from an object on its way out.
    QPointer<SmallDialog> dialog = new SmallDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QthResponderScope scope([&](QthModalRequest& r) { r.clickButton(QStringLiteral("OK")); });
    EXPECT_EQ(QDialog::Accepted, qth_execDialog(dialog));
    EXPECT_TRUE(guitest::waitUntil([&] { return dialog.isNull(); }));
}

TEST(ModalSeam, WithoutResponderTheDialogRuns) {
    SmallDialog dialog;
    // Queued before the dialog opens, the lambda runs in the dialog's own event loop; without it
    // the dialog would wait for a user.
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_TRUE(dialog.isVisible());
        dialog.field->setValue(5);
        dialog.buttons->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(QDialog::Accepted, qth_execDialog(&dialog));
    EXPECT_EQ(5, dialog.field->value());
}

TEST(ModalSeam, FileDialogsReturnTheRespondersChoice) {
    QthModalRequest seen;
    // The title selects the answer. "Cancelled" matches no branch, so that request ends without
    // files.
    QthResponderScope scope([&](QthModalRequest& r) {
        seen.kind = r.kind;
        seen.title = r.title;
        seen.text = r.text;
        seen.choices = r.choices;
        if (r.title == "Open")
            r.selectFiles({"/tmp/a.csv"}, "CSV (*.csv)");
        else if (r.title == "Many")
            r.selectFiles({"/tmp/a", "/tmp/b"});
        else if (r.title == "Save")
            r.selectFiles({"/tmp/out.bcr"});
        else if (r.title == "Folder")
            r.selectFiles({"/tmp"});
    });
    // The filter goes in as the preselected one and comes back as the chosen one. The request
    // carries the directory in text and the filters, split at ";;", in choices.
    QString filter = "All (*)";
    EXPECT_EQ(QStringLiteral("/tmp/a.csv"),
              qth_getOpenFileName(nullptr, "Open", "/data", "All (*);;CSV (*.csv)", &filter));
    EXPECT_EQ(QthModalRequest::OpenFile, seen.kind);
    EXPECT_EQ(QStringLiteral("/data"), seen.text);
    EXPECT_EQ((QStringList{"All (*)", "CSV (*.csv)"}), seen.choices);
    EXPECT_EQ(QStringLiteral("CSV (*.csv)"), filter);

    EXPECT_EQ((QStringList{"/tmp/a", "/tmp/b"}), qth_getOpenFileNames(nullptr, "Many"));
    EXPECT_EQ(QthModalRequest::OpenFiles, seen.kind);
    EXPECT_EQ(QStringLiteral("/tmp/out.bcr"), qth_getSaveFileName(nullptr, "Save"));
    EXPECT_EQ(QthModalRequest::SaveFile, seen.kind);
    EXPECT_EQ(QStringLiteral("/tmp"), qth_getExistingDirectory(nullptr, "Folder"));
    EXPECT_EQ(QthModalRequest::Directory, seen.kind);

    filter = "All (*)";
    EXPECT_TRUE(qth_getOpenFileName(nullptr, "Cancelled", {}, "x (*)", &filter).isNull());
    EXPECT_EQ(QStringLiteral("All (*)"), filter);  // a cancelled dialog leaves it alone
}

// A context menu shaped like the number edits' one.
struct EditMenu {
    // Builds one entry of each sort the request must tell apart: disabled, with a shortcut behind
    // a tab, in a submenu, checkable and hidden. The menus own the actions, so the pointers are
    // valid as long as the struct.
    EditMenu() {
        undo = menu.addAction("&Undo");
        undo->setEnabled(false);
        step = menu.addAction("Step Width...\tCtrl+W");
        menu.addSeparator();
        prefix = menu.addMenu("Unit Prefix");
        dynamic = prefix->addAction("Dynamic");
        statik = prefix->addAction("Static");
        statik->setCheckable(true);
        QAction* hidden = menu.addAction("Hidden");
        hidden->setVisible(false);
    }
    QMenu menu;
    QMenu* prefix;
    QAction *undo, *step, *dynamic, *statik;
};

TEST(ModalSeam, MenusListTheirEntriesAndTriggerTheChosenOne) {
    EditMenu m;
    QSignalSpy stepTriggered(m.step, &QAction::triggered);
    QSignalSpy menuTriggered(&m.menu, &QMenu::triggered);
    QSignalSpy shown(&m.menu, &QMenu::aboutToShow);
    QthResponderScope scope([&](QthModalRequest& r) {
        EXPECT_EQ(QthModalRequest::Menu, r.kind);
        // Disabled entries are listed, hidden ones and separators are not. The shortcut after the
        // tab is dropped, and a submenu's entries carry its title and " > " in front.
        EXPECT_EQ((QStringList{"Undo", "Step Width...", "Unit Prefix", "Unit Prefix > Dynamic",
                               "Unit Prefix > Static"}),
                  r.choices);
        EXPECT_FALSE(r.findAction("Undo")->isEnabled());
        // A refused trigger leaves the request open, so several names can be tried before one is
        // accepted.
        EXPECT_FALSE(r.triggerAction("Undo"));
        EXPECT_FALSE(r.triggerAction("Unit Prefix"));
        EXPECT_FALSE(r.triggerAction("Hidden"));
        EXPECT_FALSE(r.triggerAction("Nothing"));
        EXPECT_TRUE(r.triggerAction("Step Width..."));
    });
    EXPECT_EQ(m.step, qth_execMenu(&m.menu, QPoint(10, 10)));
    EXPECT_EQ(1, stepTriggered.count());
    ASSERT_EQ(1, menuTriggered.count());
    EXPECT_EQ(m.step, menuTriggered.at(0).at(0).value<QAction*>());
    // aboutToShow is sent although a responder answers, so handlers that fill or update a menu as
    // it opens run here too.
    EXPECT_EQ(1, shown.count());
}

TEST(ModalSeam, SubmenuEntriesAreReachedThroughTheirMenu) {
    EditMenu m;
    QSignalSpy subTriggered(m.prefix, &QMenu::triggered);
    QSignalSpy topTriggered(&m.menu, &QMenu::triggered);
    {
        QthResponderScope scope(
            [&](QthModalRequest& r) { EXPECT_TRUE(r.triggerAction("Unit Prefix > Static")); });
        EXPECT_EQ(m.statik, qth_execMenu(&m.menu, QPoint()));
    }
    EXPECT_TRUE(m.statik->isChecked());
    EXPECT_EQ(1, subTriggered.count());
    EXPECT_EQ(1, topTriggered.count());

    // Dynamic is not disabled itself; the disabled submenu on the way to it is what blocks it, and
    // with nothing triggered the call returns null.
    m.prefix->setEnabled(false);
    QthResponderScope scope(
        [&](QthModalRequest& r) { EXPECT_FALSE(r.triggerAction("Unit Prefix > Dynamic")); });
    EXPECT_EQ(nullptr, qth_execMenu(&m.menu, QPoint()));
}

TEST(ModalSeam, ScopesNestAndRestoreTheRealDialogs) {
    QStringList calls;
    {
        QthResponderScope outer([&](QthModalRequest& r) {
            calls.append("outer");
            r.clickButton(QMessageBox::Ok);
        });
        {
            QthResponderScope inner([&](QthModalRequest&) { calls.append("inner"); });
            // inner gives no answer, and the request is not passed on to outer.
            qth_information(nullptr, "t", "x");
        }
        qth_information(nullptr, "t", "x");
    }
    EXPECT_EQ((QStringList{"inner", "outer"}), calls);
    // qth_setModalResponder returns the responder it replaces; an empty one shows that both scopes
    // have cleaned up.
    EXPECT_FALSE(static_cast<bool>(qth_setModalResponder(nullptr)));
}

}  // namespace
