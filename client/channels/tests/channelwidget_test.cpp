// The channel dialog: its tab widgets and pages, adding and removing channels
// through the server's acknowledgements, the rows of the pages, names and
// conditions, file numbers, the view pages' channel controls, and pictures.
#include <QDialog>
#include <QHBoxLayout>
#include <QSignalSpy>

#include "client/channels/tests/channelfixture.h"
#include "util/savable.h"

namespace {

using ChannelWidgetTest = ChannelTest;

QStringList tabTexts(QTabWidget* tabs) {
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i) out << tabs->tabText(i);
    return out;
}

// The texts of the labels in one grid row, by column.
QMap<int, QString> headRow(ChannelPage* p, int row) {
    // Keyed by column, so of two labels in one cell the later would remain. Grid items that are no
    // labels, or hold no widget, fail the cast and are left out.
    QMap<int, QString> out;
    QGridLayout* grid = p->getGrid();
    for (int i = 0; i < grid->count(); ++i) {
        int r, c, rs, cs;
        grid->getItemPosition(i, &r, &c, &rs, &cs);
        if (auto* label = qobject_cast<QLabel*>(grid->itemAt(i)->widget()); label && r == row)
            out.insert(c, label->text());
    }
    return out;
}

// Looks through the global list of savable values for the file number whose owner carries the
// group's number, DGroup_1 for the lock-in group. Null when there is none.
Savable* fileNoOf(int group) {
    for (Savable* s : Savable::_savableList)
        if (s->getName() == "FileNo" && s->getOwner() == QStringLiteral("DGroup_%1").arg(group))
            return s;
    return nullptr;
}

TEST_F(ChannelWidgetTest, PagesGoToTheTabWidgetTheirGroupAsksFor) {
    makeManagers();
    start();
    // The group's showStream decides which half its page goes to. Service is hidden: it has a
    // page, which channels can be moved to, but no tab.
    EXPECT_EQ(tabTexts(widget->getUpperTabs()), (QStringList{"Lockin", "Scope"}));
    EXPECT_EQ(tabTexts(widget->getLowerTabs()), (QStringList{"Stream"}));
    ASSERT_NE(page(Service), nullptr);
    EXPECT_TRUE(page(Service)->isHidden());
    EXPECT_EQ(rowsOf(Stream), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    expectRowsInPlace(page(Stream));
    for (ChannelInfo* c : supervisor->getFullList()) EXPECT_EQ(c->parent(), widget.get());

    // The stream group shows no sample times.
    EXPECT_EQ(headRow(page(Stream), 0), (QMap<int, QString>{{4, "Raw"}, {7, "Displayed"}}));
    EXPECT_EQ(headRow(page(Stream), 1), (QMap<int, QString>{{0, "Filename    "},
                                                            {1, "Signal"},
                                                            {3, "Avg."},
                                                            {4, "Ascii"},
                                                            {5, "Bin."},
                                                            {6, "Log"},
                                                            {7, "Snapsh"},
                                                            {8, "Ascii"},
                                                            {9, ""}}));
    // A page whose group has no channel yet has its heads all the same.
    EXPECT_EQ(headRow(page(Lockin), 1).value(2), "SampleTime");
    EXPECT_EQ(headRow(page(Lockin), 1).size(), 10);
    EXPECT_EQ(headRow(page(Lockin), 0).size(), 2);

    // The hidden default button and the switched-off autoDefault belong together: a focused Add or
    // Close would otherwise become the dialog's default, and Enter in a field would press it.
    QPushButton* dflt = widget->getDefaultButton();
    EXPECT_TRUE(dflt->isDefault());
    EXPECT_TRUE(dflt->isHidden());
    for (QPushButton* b : {widget->getUpperAdd(), widget->getLowerAdd(), widget->getCloseButton()})
        EXPECT_FALSE(b->autoDefault());
    QSignalSpy quit(widget.get(), &ChannelWidget::quit);
    QTest::mouseClick(widget->getCloseButton(), Qt::LeftButton);
    EXPECT_EQ(quit.count(), 1);
}

TEST_F(ChannelWidgetTest, WithOnlyStreamGroupsTheUpperHalfIsHidden) {
    // With these groups all asking for the lower half, the upper tab widget has no page left and
    // is hidden along with its Add button. Service still gets no tab.
    for (DataGroup& g : groups) g.showStream = true;
    makeManagers({0});
    start();
    EXPECT_TRUE(widget->getUpperTabs()->isHidden());
    EXPECT_TRUE(widget->getUpperAdd()->isHidden());
    EXPECT_FALSE(widget->getLowerTabs()->isHidden());
    EXPECT_FALSE(widget->getLowerAdd()->isHidden());
    EXPECT_EQ(tabTexts(widget->getLowerTabs()), (QStringList{"Stream", "Lockin", "Scope"}));
}

TEST_F(ChannelWidgetTest, AddSendsTheLowestFreeChannelAndShowsItOnlyWhenTheServerAgrees) {
    makeManagers();
    start();
    for (int c : {0, 1, 2, 4, 5, 6}) moveTo(c, Scope);
    // Reading the sent lines also empties them, so what the moves caused can't mix with what the
    // click sends.
    sets();
    widget->highlightTabByDGroup(Lockin);
    QTest::mouseClick(widget->getUpperAdd(), Qt::LeftButton);
    EXPECT_EQ(sets(), (Lines{"59,3=1", "53,3=1"}));
    EXPECT_TRUE(rowsOf(Lockin).empty());
    ChannelInfo* three = record(3);
    // A channel added by the dialog starts with bits 0 to 2 ticked, mask 0x07. The lock-in group
    // then clears bit 2 for raw binary, which leaves 0x03 in the manager.
    const bool wanted[5] = {true, true, true, false, false};
    for (int bit = 0; bit < 5; ++bit) EXPECT_EQ(three->getTypeBox(bit)->isChecked(), wanted[bit]);

    moveTo(3, Lockin);
    EXPECT_EQ(rowsOf(Lockin), (std::vector<int>{3}));
    EXPECT_EQ(rowsOf(Stream), (std::vector<int>{7}));
    // The lock-in group stores no binary data.
    EXPECT_FALSE(three->getTypeBox(2)->isChecked());
    EXPECT_EQ(managers[3]->getTypes() & 0x1F, 0x03);
    expectRowsInPlace(page(Lockin));
    expectRowsInPlace(page(Stream));
    EXPECT_TRUE(three->getSampleTimeCtrl()->widget->isVisibleTo(page(Lockin)));

    // The last free channel goes; Add has nothing left to give.
    moveTo(7, Scope);
    EXPECT_FALSE(widget->getUpperAdd()->isEnabled());
    EXPECT_FALSE(widget->getLowerAdd()->isEnabled());
    // A direct call goes round the disabled button, so the request itself has to cope with an
    // empty pool.
    widget->addChannelRequest(true);
    EXPECT_TRUE(sets().empty());
    moveTo(4, Stream);
    EXPECT_TRUE(widget->getUpperAdd()->isEnabled());
    EXPECT_TRUE(widget->getLowerAdd()->isEnabled());
}

TEST_F(ChannelWidgetTest, RemoveSendsTheNeutralGroupAndTheRowsBelowMoveUp) {
    makeManagers();
    start();
    for (int c : {6, 2, 4}) moveTo(c, Scope);
    // The scope page keeps its rows in the order of arrival, 6, 2, 4, whereas the stream page
    // sorts by channel number: the returning 6 goes between 5 and 7.
    EXPECT_EQ(rowsOf(Scope), (std::vector<int>{6, 2, 4}));
    sets();
    QTest::mouseClick(record(6)->getRemoveButton(), Qt::LeftButton);
    EXPECT_EQ(sets(), (Lines{"59,6=0"}));
    EXPECT_EQ(rowsOf(Scope), (std::vector<int>{6, 2, 4}));

    moveTo(6, Stream);
    EXPECT_EQ(rowsOf(Scope), (std::vector<int>{2, 4}));
    EXPECT_EQ(rowsOf(Stream), (std::vector<int>{0, 1, 3, 5, 6, 7}));
    EXPECT_EQ(numbers(supervisor->getList(Stream)), (std::vector<int>{0, 1, 3, 5, 6, 7}));
    expectRowsInPlace(page(Scope));
    expectRowsInPlace(page(Stream));
    EXPECT_FALSE(record(6)->getRemoveButton()->isVisibleTo(page(Scope)));
}

TEST_F(ChannelWidgetTest, AChannelThatReturnsAndLeavesAgainTakesOnlyItsOwnRow) {
    makeManagers();
    start();
    // Configured channels leave the pool before the server answers.
    ChannelInfo* channel = nullptr;
    // The record leaves the stream list here, before the acknowledgement. A page that found its
    // row by list position could then hit a neighbour, so once channels 0 and 5 are gone exactly
    // 1, 2, 3, 4, 6 and 7 must remain.
    supervisor->configureChannel(&channel, 1, 0, Lockin, 10, false, false, false);
    ASSERT_EQ(channel, record(0));
    moveTo(0, Lockin);
    moveTo(5, Scope);
    EXPECT_EQ(rowsOf(Stream), (std::vector<int>{1, 2, 3, 4, 6, 7}));
    expectRowsInPlace(page(Stream));

    struct Step {
        int channel;
        int group;
        std::vector<int> stream;
    };
    // Channel 5 comes back twice and 0 leaves a second time, so a row number kept from an earlier
    // stay would be wrong. Returning channels are put in by number: 0 ahead of 1, 5 between 4 and
    // 6.
    const Step steps[] = {
        {5, Stream, {1, 2, 3, 4, 5, 6, 7}}, {0, Stream, {0, 1, 2, 3, 4, 5, 6, 7}},
        {5, Lockin, {0, 1, 2, 3, 4, 6, 7}}, {3, Scope, {0, 1, 2, 4, 6, 7}},
        {5, Stream, {0, 1, 2, 4, 5, 6, 7}}, {0, Scope, {1, 2, 4, 5, 6, 7}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "channel " << s.channel << " to " << s.group);
        ChannelInfo* moving = nullptr;
        if (s.group != Stream) {
            moving = record(s.channel);
            supervisor->configureChannel(&moving, 0, 0, s.group, 10, false, false, false);
        }
        moveTo(s.channel, s.group);
        EXPECT_EQ(rowsOf(Stream), s.stream);
        EXPECT_EQ(numbers(supervisor->getList(Stream)), s.stream);
        for (int g : {Stream, Lockin, Scope}) expectRowsInPlace(page(g));
    }
}

TEST_F(ChannelWidgetTest, AHiddenGroupHasAPageButNeverATab) {
    makeManagers({0, 1});
    start();
    moveTo(1, Service);
    EXPECT_EQ(rowsOf(Service), (std::vector<int>{1}));
    widget->updateNames();
    EXPECT_EQ(tabTexts(widget->getUpperTabs()), (QStringList{"Lockin", "Scope"}));
    EXPECT_EQ(widget->getUpperTabs()->indexOf(page(Service)), -1);

    // Highlighting a page that is no tab, or a group without page, changes nothing.
    widget->highlightTabByDGroup(Scope);
    widget->highlightTabByDGroup(Service);
    widget->highlightTabByDGroup(77);
    // Channel 1 sits on the service page, so this too asks for a page without a tab, and Scope
    // stays in front.
    widget->highlightTabByChannel(1);
    EXPECT_EQ(widget->getUpperTabs()->currentWidget(), page(Scope));
    moveTo(0, Lockin);
    widget->highlightTabByChannel(0);
    EXPECT_EQ(widget->getUpperTabs()->currentWidget(), page(Lockin));
}

TEST_F(ChannelWidgetTest, AGroupWhoseConditionFailsLosesItsTabUntilItHoldsAgain) {
    makeManagers({0});
    start();
    QSignalSpy names(widget.get(), &ChannelWidget::signalNameChange);
    // Suppressing takes the tab but keeps the page object, so it can return. When the condition
    // holds again the tab is added at the end, which puts Lockin behind Scope 2.
    groups[Lockin].suppressed = true;
    groups[Scope].name = QStringLiteral("Scope 2");
    widget->updateNames();
    EXPECT_EQ(tabTexts(widget->getUpperTabs()), (QStringList{"Scope 2"}));
    ASSERT_NE(page(Lockin), nullptr);
    groups[Lockin].suppressed = false;
    widget->updateNames();
    EXPECT_EQ(tabTexts(widget->getUpperTabs()), (QStringList{"Scope 2", "Lockin"}));
    EXPECT_EQ(names.count(), 2);

    // Every combo of the records follows names and groups.
    signalNames.setText(0, QStringLiteral("A=3:B=9"));
    EXPECT_EQ(names.count(), 3);
    EXPECT_EQ(names.last().at(0).toString(), "A=3:B=9");
    EXPECT_EQ(record(0)->getSignalCtrl()->getChoices().getCaptions(), (QStringList{"A", "B"}));
    EXPECT_EQ(record(0)->getDGroupCtrl()->getChoices().getCaptions(),
              (QStringList{"Stream", "Lockin", "Scope 2", "Service"}));
}

TEST_F(ChannelWidgetTest, ViewPagesGetChannelControlsThatFollowTheSignalNames) {
    makeManagers({0});
    start();
    QWidget viewPage;
    // The controls come in a fixed order, which the casts and addresses pin down: signal at 49,
    // sample time at 50, averaging at 53. They are children of the given page and have index -1
    // until the caller names a channel.
    const QList<Control*> set = widget->createChannelCtrlSet(&viewPage);
    ASSERT_EQ(set.size(), 3);
    ASSERT_NE(qobject_cast<Combo*>(set[0]), nullptr);
    ASSERT_NE(qobject_cast<EditUnit*>(set[1]), nullptr);
    ASSERT_NE(qobject_cast<Check*>(set[2]), nullptr);
    const int addresses[] = {49, 50, 53};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(set[i]->address, addresses[i]);
        EXPECT_EQ(set[i]->index, -1);
        EXPECT_EQ(set[i]->parent(), &viewPage);
    }
    auto* signal = static_cast<Combo*>(set[0]);
    EXPECT_EQ(signal->getChoices().getCaptions(), (QStringList{"Input 1", "Input 2", "Sum"}));
    signalNames.setText(0, QStringLiteral("Only=0"));
    EXPECT_EQ(signal->getChoices().getCaptions(), (QStringList{"Only"}));

    // Wired by the caller and told the page's channel, it sends for that channel.
    wire(*set[1]);
    // Channel 2 has no manager here, yet the control sends for it: the index alone decides the
    // channel, not the registry.
    set[1]->changeIndex(2);
    set[1]->setValue(8, true);
    EXPECT_EQ(sets(), (Lines{"50,2=8"}));
}

TEST_F(ChannelWidgetTest, FileNumbersCountUpAndResetToZero) {
    makeManagers({0});
    start();
    ChannelPage* p = page(Lockin);
    p->setAutoNumber(2);
    // The new number is the larger of the stored one and the given one plus one. From 2, a 5 gives
    // 6; then a 1 asks for just 2 and leaves 6. Requests that lag behind thus can't turn the count
    // back.
    EXPECT_EQ(p->updateAutoNumber(5), 6);
    EXPECT_EQ(p->getFileNoDisplay()->text(), "6");
    EXPECT_EQ(p->updateAutoNumber(1), 6);
    QTest::mouseClick(p->getResetButton(), Qt::LeftButton);
    EXPECT_EQ(p->getFileNoDisplay()->text(), "0");
    EXPECT_EQ(p->getFileNumber(), 0);

    // Requesters ask by group; a group without page keeps its number.
    int number = 3;
    // After the reset the page holds 0, so 3 gives 4. For group 42 there is no page, and the
    // caller's value is left as it was.
    widget->updateAutoNumber(Lockin, &number);
    EXPECT_EQ(number, 4);
    number = 3;
    widget->updateAutoNumber(42, &number);
    EXPECT_EQ(number, 3);

    // A stored value shows at once.
    Savable* saved = fileNoOf(Lockin);
    ASSERT_NE(saved, nullptr);
    // The value comes in as text, past setAutoNumber, so the display has to follow the stored
    // value itself.
    saved->setValueFromExt(QStringLiteral("DGroup_1"), QStringLiteral("FileNo"),
                           QStringLiteral("17"));
    EXPECT_EQ(p->getFileNoDisplay()->text(), "17");
}

TEST_F(ChannelWidgetTest, TheDialogHintsTheUpperTabWidthAndAHeightFromItsHeight) {
    struct Case {
        QSize upper;
        QSize dialog;
    };
    // The height is half as much again as that of the upper tabs, with a least size of 400 by 500.
    // A height of 400 gives 600; 333 gives 499, lifted to 500; 334 gives 501, just past the limit.
    // A width of 350 is lifted to 400.
    const Case cases[] = {{{600, 300}, {600, 500}},
                          {{350, 400}, {400, 600}},
                          {{400, 333}, {400, 500}},
                          {{800, 334}, {800, 501}}};
    for (const Case& c : cases)
        EXPECT_EQ(ChannelWidget::hintFor(c.upper), c.dialog) << c.upper.width();
    makeManagers({0});
    start();
    EXPECT_EQ(widget->sizeHint(), ChannelWidget::hintFor(widget->getUpperTabs()->sizeHint()));
}

TEST_F(ChannelWidgetTest, Screenshots) {
    makeManagers();
    managers[1]->setName(QStringLiteral("sweep_a"));
    start();
    // The dialog owns the widget as the client's does, and goes before the registry.
    auto dialog = std::make_unique<QDialog>();
    dialog->setWindowTitle(QStringLiteral("Data Channel Configuration"));
    auto* layout = new QHBoxLayout(dialog.get());
    widget->setParent(dialog.get());
    layout->addWidget(widget.release());
    // Release left the fixture's pointer empty, so the widget is fetched back from the layout for
    // the calls below.
    ChannelWidget* w = static_cast<ChannelWidget*>(layout->itemAt(0)->widget());
    for (int c : {1, 4, 6}) moveTo(c, Lockin);
    moveTo(2, Scope);
    // Channel 4 gets another signal, averaging and the lock, so the picture shows a locked row
    // between two plain ones.
    for (int c : {1, 4, 6}) {
        ack(49, c, c == 4 ? 1 : 0);
        ack(50, c, 100);
    }
    ack(53, 4, 1);
    ack(57, 4, 1);
    ChannelPage* lockin = w->getPageByDGroup(Lockin);
    lockin->setAutoNumber(12);
    dialog->resize(dialog->sizeHint());
    dialog->show();
    ASSERT_TRUE(guitest::waitUntil([&] { return dialog->isVisible(); }));
    EXPECT_TRUE(guitest::saveScreenshot(dialog.get(), QStringLiteral("channel-dialog")));
    const QStringList cramped = guitest::textFitProblems(dialog.get());
    EXPECT_TRUE(cramped.isEmpty()) << qPrintable(cramped.join('\n'));
    EXPECT_TRUE(guitest::saveScreenshot(lockin, QStringLiteral("channel-page-sampletime")));
}

}  // namespace
