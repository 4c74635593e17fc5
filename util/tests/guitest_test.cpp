/*
 * Checks the GUI test kit against real Qt widgets: its event-loop wait, its screenshot files and
 * its search for texts that do not fit. The text tests build a small window, show it, wait until
 * it is visible and compare the lines textFitProblems returns with the faults planted in it. Sizes
 * come from size hints and font metrics where the font matters, so that a fault stays a fault
 * under another font or style. Windows live on the stack and own their child widgets, so each test
 * cleans up after itself. The total number of lines is checked along with their wording, which
 * also catches reports about texts that are fine.
 */
#include "util/tests/guitest.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

namespace {

TEST(GuiTestKit, WaitUntilDeliversTimersAndDeferredDeletes) {
    bool fired = false;
    // The timer can only fire while the event loop runs, so a wait that merely slept would end at
    // its default 5000 ms with fired still false.
    QTimer::singleShot(20, [&] { fired = true; });
    EXPECT_TRUE(guitest::waitUntil([&] { return fired; }));

    // A bare processEvents on the outermost level leaves these queued for ever.
    QPointer<QObject> doomed = new QObject;
    // deleteLater only queues the deletion; the QPointer turns null once the loop has carried it
    // out.
    doomed->deleteLater();
    EXPECT_TRUE(guitest::waitUntil([&] { return doomed.isNull(); }));
}

TEST(GuiTestKit, WaitUntilGivesUpAtTheDeadline) {
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(guitest::waitUntil([] { return false; }, 50));
    // Only a lower bound is checked: a busy machine may return late, but a wait that gives up
    // before its 50 ms is wrong.
    EXPECT_GE(clock.elapsed(), 50);
}

// The probe goes to a folder of its own and is removed again, so that the
// screenshot folder holds only what a reviewer looks at.
TEST(GuiTestKit, ScreenshotsLandInTheProgramsModuleFolder) {
    const QString dir = guitest::screenshotDir();
    EXPECT_TRUE(dir.endsWith(QStringLiteral("/screenshots/util"))) << dir.toStdString();
    const QString probe = dir + QStringLiteral("/guitest-probe");
    // An ASSERT that fails further down leaves the test before its own clean-up, so files of an
    // earlier run may still be here and would satisfy or spoil the checks below.
    QDir(probe).removeRecursively();

    QWidget widget;
    // The widget is never shown; its fixed size and plain background settle what the picture must
    // hold, 30 x 20 pixels with the colour at the centre (15, 10).
    widget.setFixedSize(30, 20);
    widget.setStyleSheet(QStringLiteral("background: rgb(10, 200, 30)"));
    // Neither guitest-probe nor inner exists at this point, so the call also has to create the
    // folders on the way to the file.
    ASSERT_TRUE(guitest::saveScreenshot(&widget, QStringLiteral("guitest-probe/inner/widget")));
    const QImage shot(probe + QStringLiteral("/inner/widget.png"));
    EXPECT_EQ(QSize(30, 20), shot.size());
    EXPECT_EQ(qRgb(10, 200, 30), shot.pixel(15, 10));

    QImage composed(4, 3, QImage::Format_RGB32);
    composed.fill(qRgb(200, 0, 0));
    ASSERT_TRUE(guitest::saveScreenshot(composed, QStringLiteral("guitest-probe/composed")));
    // Images of different formats never compare equal, and a PNG may be loaded in another format
    // than Format_RGB32, hence the conversion before the comparison.
    EXPECT_EQ(composed,
              QImage(probe + QStringLiteral("/composed.png")).convertToFormat(composed.format()));
    // A null image has nothing to write: the call must say so and leave no empty file behind.
    EXPECT_FALSE(guitest::saveScreenshot(QImage(), QStringLiteral("guitest-probe/empty")));
    EXPECT_FALSE(QFile::exists(probe + QStringLiteral("/empty.png")));

    QDir(probe).removeRecursively();
}

// A form as a dialog of ours lays it out: every text has its room and its
// neighbours keep off.
TEST(TextFit, AWellLaidOutFormPasses) {
    QWidget form;
    auto* outer = new QVBoxLayout(&form);
    auto* box = new QGroupBox(QStringLiteral("Scanner settings"));
    auto* rows = new QFormLayout(box);
    // addRow makes the label itself and puts it right beside the field, so each such row also
    // tries the kTextGap rule at the spacing the style chooses.
    rows->addRow(QStringLiteral("Sample time exponent:"), new QLineEdit(QStringLiteral("5")));
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("Closed loop"), QStringLiteral("Open loop")});
    rows->addRow(QStringLiteral("Mode:"), combo);
    rows->addRow(new QCheckBox(QStringLiteral("Invert the slow axis")));
    outer->addWidget(box);
    // A view does not take ownership of its model, so the form is made its parent.
    auto* model = new QStandardItemModel(2, 2, &form);
    model->setHorizontalHeaderLabels({QStringLiteral("Axis"), QStringLiteral("Position")});
    auto* table = new QTableView;
    table->setModel(model);
    outer->addWidget(table);
    outer->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
    form.show();
    ASSERT_TRUE(guitest::waitUntil([&] { return form.isVisible(); }));
    const QStringList problems = guitest::textFitProblems(&form);
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join('\n'));
}

// Each planted fault is reported with its widget, its text and its numbers, and
// nothing else is.
TEST(TextFit, ReportsCutTextsAndTextsThatTouch) {
    // No layout is used here: each widget is placed by hand, in a part of the window of its own,
    // so that one planted fault cannot set off another.
    QWidget root;
    root.resize(400, 300);
    auto* narrow = new QLabel(QStringLiteral("Bin width exponent: 5"), &root);
    narrow->setObjectName(QStringLiteral("narrow"));
    narrow->setGeometry(10, 10, narrow->sizeHint().width() / 2, narrow->sizeHint().height());

    auto* left = new QLabel(QStringLiteral("2500000 Hz"), &root);
    left->setObjectName(QStringLiteral("left"));
    left->setGeometry(10, 60, left->sizeHint().width(), left->sizeHint().height());
    auto* right = new QLabel(QStringLiteral("Hardware type"), &root);
    right->setObjectName(QStringLiteral("right"));
    // QRect::right() is the last pixel inside, x + width - 1. A left label at 10 that is 80 wide
    // ends at 89, and the right one starts at 90: each has room for its own text, but no pixel
    // lies between them.
    right->setGeometry(left->geometry().right() + 1, 60, right->sizeHint().width(),
                       right->sizeHint().height());

    auto* over = new QLabel(QStringLiteral("Position: 1250nm"), &root);
    over->setObjectName(QStringLiteral("over"));
    over->setGeometry(10, 110, over->sizeHint().width(), over->sizeHint().height());
    auto* button = new QPushButton(QStringLiteral("Coarse approach"), &root);
    button->setObjectName(QStringLiteral("button"));
    // Starts at the middle of the label and 5 px above it, so the two share an area in both
    // directions and count as overlapping, not as touching.
    button->setGeometry(over->geometry().center().x(), 105, button->sizeHint().width(),
                        button->sizeHint().height());

    auto* cramped = new QPushButton(QStringLiteral("Start the long measurement"), &root);
    cramped->setObjectName(QStringLiteral("cramped"));
    // The height is the button's own and only the width of 60 is too small, so the report can only
    // be about the width.
    cramped->setGeometry(10, 200, 60, cramped->sizeHint().height());

    auto* box = new QGroupBox(QStringLiteral("Drive of axis 1"), &root);
    box->setObjectName(QStringLiteral("box"));
    // A group box has no text but its title to measure here; 40 px are too few for it.
    box->setGeometry(200, 200, 40, 60);
    root.show();
    ASSERT_TRUE(guitest::waitUntil([&] { return root.isVisible(); }));

    const QStringList problems = guitest::textFitProblems(&root);
    // Counts the lines that hold all the given parts. Both names of a pair must stand in one line,
    // and a fault reported twice gives 2 and fails.
    const auto reports = [&](const QStringList& parts) {
        return std::count_if(problems.begin(), problems.end(), [&](const QString& p) {
            return std::all_of(parts.begin(), parts.end(),
                               [&](const QString& part) { return p.contains(part); });
        });
    };
    // The label was given half its size hint, and the report has to name that very width as the
    // room it has.
    const QString halfWidth = QStringLiteral("has %1 px").arg(narrow->width());
    EXPECT_EQ(1, reports({QStringLiteral("narrow \"Bin width exponent: 5\""), halfWidth}));
    EXPECT_EQ(1, reports({QStringLiteral("left \"2500000 Hz\""),
                          QStringLiteral("right \"Hardware type\""), QStringLiteral("touch")}));
    EXPECT_EQ(1,
              reports({QStringLiteral("over \"Position: 1250nm\""),
                       QStringLiteral("button \"Coarse approach\""), QStringLiteral("overlap")}));
    EXPECT_EQ(1, reports({QStringLiteral("cramped \"Start the long measurement\""),
                          QStringLiteral("has ")}));
    EXPECT_EQ(1, reports({QStringLiteral("box \"Drive of axis 1\": text needs")}));
    // Five faults were planted: two cut widgets, one cut title, one touching pair and one
    // overlapping pair. A sixth line would be a false alarm.
    EXPECT_EQ(5, problems.size()) << qPrintable(problems.join('\n'));
}

// A label on the frame of its box, or running under the box's title, sits on
// the box's edge; the box itself is no neighbour its labels could touch. A text
// outside keeps off the frame.
TEST(TextFit, ReportsTextsOnTheFrameOfABox) {
    QWidget root;
    root.resize(400, 200);
    auto* box = new QGroupBox(QStringLiteral("Piezo"), &root);
    box->setObjectName(QStringLiteral("box"));
    box->setGeometry(10, 10, 280, 180);
    auto* beside = new QLabel(QStringLiteral("Sensor"), &root);
    beside->setObjectName(QStringLiteral("beside"));
    // The box covers x 10 to 289 and the label starts at 292, which leaves two pixels free. That
    // would do for kFrameGap inside the box, but a text outside is a neighbour and needs the 5 of
    // kTextGap.
    beside->setGeometry(box->geometry().right() + 3, 50, beside->sizeHint().width(),
                        beside->sizeHint().height());
    auto* edge = new QLabel(QStringLiteral("Gain"), box);
    edge->setObjectName(QStringLiteral("edge"));
    // Child positions count from the box's own corner, so x = 0 puts the text right on the left
    // edge, under the 2 px of kFrameGap.
    edge->setGeometry(0, 80, edge->sizeHint().width(), edge->sizeHint().height());
    auto* title = new QLabel(QStringLiteral("Offset"), box);
    title->setObjectName(QStringLiteral("title"));
    // Far enough to the right to miss the word "Piezo", but at y = 2 it lies in the strip where
    // the title and the upper frame are drawn.
    title->setGeometry(100, 2, title->sizeHint().width(), title->sizeHint().height());
    auto* inside = new QLabel(QStringLiteral("Range"), box);
    inside->setObjectName(QStringLiteral("inside"));
    // The counterexample: well away from every edge, it must not add a fourth line.
    inside->setGeometry(20, 120, inside->sizeHint().width(), inside->sizeHint().height());
    root.show();
    ASSERT_TRUE(guitest::waitUntil([&] { return root.isVisible(); }));

    const QStringList problems = guitest::textFitProblems(&root);
    ASSERT_EQ(3, problems.size()) << qPrintable(problems.join('\n'));
    EXPECT_EQ(1, problems.filter(QStringLiteral("edge \"Gain\"")).size());
    EXPECT_EQ(1, problems.filter(QStringLiteral("title \"Offset\"")).size());
    // The two labels inside are reported against the frame; the one outside appears in a line of
    // its own kind, as a pair with the box, which the next check looks for.
    EXPECT_EQ(2, problems.filter(QStringLiteral("frame of box \"Piezo\"")).size());
    EXPECT_EQ(
        1, problems.filter(QStringLiteral("box \"Piezo\" at")).filter("beside \"Sensor\"").size());
}

// A header section narrower than its title cuts it off.
TEST(TextFit, ReportsHeaderSectionsTooNarrowForTheirTitle) {
    // Declared before the table and so destroyed after it; the view never holds a model that is
    // gone.
    QStandardItemModel model(1, 2);
    model.setHorizontalHeaderLabels({QStringLiteral("Id"), QStringLiteral("Calibration factor")});
    QTableView table;
    table.setModel(&model);
    table.horizontalHeader()->resizeSection(1, 30);
    table.resize(300, 200);
    table.show();
    ASSERT_TRUE(guitest::waitUntil([&] { return table.isVisible(); }));
    const QStringList problems = guitest::textFitProblems(&table);
    // "Id" and the row header must pass, so the only line left is the one for the section cut to
    // 30 px.
    ASSERT_EQ(1, problems.size()) << qPrintable(problems.join('\n'));
    EXPECT_TRUE(problems[0].contains(QStringLiteral("\"Calibration factor\"")));
}

// A field or combo box narrower than the text it shows: a user reads "Exponentia"
// or "40 kH". At the size a layout gives it (its size hint, or its minimum size
// where that is larger) each gives its text the room.
struct FieldCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores only.
    const char* name;
    // Builds a new widget on each call, since the test needs one per round; the round's root
    // window takes ownership through setParent.
    std::function<QWidget*()> make;
    // The widest text the field may have to show, which for a combo box need not be the current
    // one. It sets the narrow width and is the text the report must quote.
    QString text;
};

class FieldFit : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldFit, ANarrowFieldIsReportedAndOneAtItsSizeIsNot) {
    const FieldCase& c = GetParam();
    // A fresh window per round, the good size first: if that already gave a report, the one from
    // the narrow round would prove nothing.
    for (const bool narrow : {false, true}) {
        SCOPED_TRACE(narrow ? "narrow" : "at its size");
        QWidget root;
        root.resize(400, 100);
        QWidget* field = c.make();
        field->setParent(&root);
        field->setObjectName(QStringLiteral("field"));
        // Takes the larger value in each direction: a hint of 90 x 24 with a minimum of 120 x 0
        // gives 120 x 24.
        const QSize size = field->sizeHint().expandedTo(field->minimumSize());
        // As wide as the bare text, as a fixed width measured from the text alone
        // would make it: no room is left for the frame, the margins or the buttons.
        const int width = narrow ? field->fontMetrics().horizontalAdvance(c.text) : size.width();
        // setGeometry never goes below the minimum size, so the minimum comboOf gives an editable
        // box would keep it wide and the fault would not arise.
        if (narrow) field->setMinimumSize(0, 0);
        field->setGeometry(10, 10, width, size.height());
        root.show();
        ASSERT_TRUE(guitest::waitUntil([&] { return root.isVisible(); }));
        const QStringList problems = guitest::textFitProblems(&root);
        if (!narrow) {
            EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join('\n'));
            continue;
        }
        // One line even where the text is both the current one and a choice of the same combo box,
        // as in the case "Combo".
        ASSERT_EQ(1, problems.size()) << qPrintable(problems.join('\n'));
        EXPECT_TRUE(problems[0].startsWith(QStringLiteral("field \"%1\": text needs").arg(c.text)))
            << qPrintable(problems[0]);
    }
}

// Offers a short and a long choice; current picks the one shown, 0 for "Linear" and 1 for
// "Exponential". The caller owns the box.
QComboBox* comboOf(bool editable, int current) {
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("Linear"), QStringLiteral("Exponential")});
    combo->setCurrentIndex(current);
    if (editable) {
        // An editable combo box's size hint leaves its choices out; it takes the
        // width the same box has when not editable.
        combo->setMinimumWidth(combo->sizeHint().width());
        combo->setEditable(true);
    }
    return combo;
}

INSTANTIATE_TEST_SUITE_P(
    TextFit, FieldFit,
    ::testing::Values(
        FieldCase{"Combo", [] { return comboOf(false, 1); }, QStringLiteral("Exponential")},
        FieldCase{"EditableCombo", [] { return comboOf(true, 1); }, QStringLiteral("Exponential")},
        // "Linear" fits, but a user who picks the other choice reads "Exponentia".
        FieldCase{"ComboWithAWiderChoice", [] { return comboOf(false, 0); },
                  QStringLiteral("Exponential")},
        FieldCase{"EditableComboWithAWiderChoice", [] { return comboOf(true, 0); },
                  QStringLiteral("Exponential")},
        FieldCase{"SpinBoxWithSuffix",
                  [] {
                      auto* spin = new QDoubleSpinBox;
                      spin->setRange(0, 99);
                      // The default of two decimals would show "40.00 kHz", which is not the text
                      // the case expects.
                      spin->setDecimals(0);
                      spin->setSuffix(QStringLiteral(" kHz"));
                      spin->setValue(40);
                      return static_cast<QWidget*>(spin);
                  },
                  QStringLiteral("40 kHz")},
        FieldCase{"SpinBoxWithPrefix",
                  [] {
                      auto* spin = new QSpinBox;
                      // Must come before setValue: a spin box starts with a maximum of 99 and
                      // would cut 12345 down to that.
                      spin->setRange(0, 65535);
                      spin->setPrefix(QStringLiteral("Channel "));
                      spin->setValue(12345);
                      return static_cast<QWidget*>(spin);
                  },
                  QStringLiteral("Channel 12345")},
        FieldCase{
            "LineEdit",
            [] { return static_cast<QWidget*>(new QLineEdit(QStringLiteral("RAXI 1201 0001"))); },
            QStringLiteral("RAXI 1201 0001")},
        FieldCase{"ReadOnlyLineEdit",
                  [] {
                      auto* edit = new QLineEdit(QStringLiteral("33345 um"));
                      edit->setReadOnly(true);
                      return static_cast<QWidget*>(edit);
                  },
                  QStringLiteral("33345 um")}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// A combo box made to show only the first characters of its choices (a list of
// long paths) is measured by its current text alone.
TEST(TextFit, AComboBoxShowingAFewCharactersIsMeasuredByItsCurrentText) {
    QWidget root;
    root.resize(400, 100);
    QComboBox* combo = comboOf(false, 0);
    combo->setParent(&root);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // "Linear" has just these 6 letters and "Exponential" has 11. With this policy the size hint
    // follows the length set here, not the widest choice.
    combo->setMinimumContentsLength(6);
    combo->setGeometry(10, 10, combo->sizeHint().width(), combo->sizeHint().height());
    root.show();
    ASSERT_TRUE(guitest::waitUntil([&] { return root.isVisible(); }));
    QStringList problems = guitest::textFitProblems(&root);
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join('\n'));

    combo->setCurrentIndex(1);
    // No layout resizes the box after the change, so the longer text now stands in the room made
    // for six characters.
    problems = guitest::textFitProblems(&root);
    ASSERT_EQ(1, problems.size()) << qPrintable(problems.join('\n'));
    EXPECT_TRUE(problems[0].contains(QStringLiteral("\"Exponential\"")));
}

}  // namespace
