/*
 * Checks the message list that turns numeric ids from the server into lines of text, together with
 * the action and the dialog that react to it. An id arrives through ackTel() or srvVal(), is
 * looked up in messageInfos, completed with the last message parameter and put at the front of the
 * list. Free texts enter through addMessage(). Each new line emits newMessage, and the list drives
 * the enabled state, tooltip and blinking icon of the controlling action. MsgDialog wraps such a
 * box and decides when to show itself.
 */
#include "client/controls/msgbox.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "base/telegram.h"
#include "client/controls/tests/onlinecontrol.h"
#include "util/tests/guitest.h"

namespace {

constexpr int kMsgId = 4240;
constexpr int kMsgParameter = 4241;

// The server's two message parameters, as the client binds them.
void bindToServer(MsgBox& box) {
    box.address = kMsgId;
    box.index = 0;
    box.addAddress("Parameter", kMsgParameter, 0);
}

// Works without a connection. The leading 24 is the number of bytes in the six words after it.
void ack(Control& c, int address, int value) {
    int words[] = {24, UC_ACK, address, 0, 0, UC_REASON_OK, value};
    c.ackTel(reinterpret_cast<UcAckTelegram*>(words));
}

QStringList texts(const MsgBox& box) {
    QStringList out;
    for (const MsgLine* line : box.getLines()) out << line->getText();
    return out;
}

// Reads the palette through the label's own background role, because the role says which palette
// entry the label is painted with.
QColor rowColour(const MsgLine* line) {
    return line->textLabel->palette().color(line->textLabel->backgroundRole());
}

// The ground of the action's icon: white for the plain exclamation mark, red while
// the blinking shows the inverted one.
QColor iconGround(const QAction& action, QIcon::Mode mode = QIcon::Normal) {
    return action.icon().pixmap(18, 18, mode).toImage().pixelColor(3, 9);
}

}  // namespace

TEST(MessageInfos, FortyFourRowsThenTheEnd) {
    // The table has no stored length: a negative id marks its end, so a real row must never have
    // one. The loop here relies on that.
    int rows = 0;
    while (messageInfos[rows].id >= 0) ++rows;
    EXPECT_EQ(rows, 44);
    EXPECT_EQ(messageInfos[rows].id, -1);
    EXPECT_STREQ(messageInfos[rows].text, "");
    for (int k = 0; k < rows; ++k) {
        SCOPED_TRACE(messageInfos[k].id);
        const int id = messageInfos[k].id;
        // Flag 1 alone, as on id 16, still lets the text show; 17 and 18 carry 3, which is 1 and 2
        // together, and stay hidden. So it is the 2 that hides a row.
        EXPECT_EQ(messageInfos[k].flags, id == 16 ? 1 : (id == 17 || id == 18) ? 3 : 0);
        // Ids rise strictly, which also rules out duplicates. The first row has no predecessor to
        // compare with.
        if (k > 0) {
            EXPECT_LT(messageInfos[k - 1].id, id);
        }
    }
}

TEST(MsgBox, ServerIdsBecomeTexts) {
    const struct {
        // The order matters: a text is completed when its id arrives, so the parameter has to be
        // acknowledged before it. Without one the parameter is -1, which gives "DAC -1" for id
        // 513. Each case gets a new box, so the 7 of the first case does not reach the second.
        std::vector<std::pair<int, int>> acks;  // address, value
        QStringList expected;                   // newest first
    } cases[] = {
        {{{kMsgParameter, 7}, {kMsgId, 1}}, {"Invalid Data Group ID 7 received - ignored"}},
        {{{kMsgId, 513}}, {"Can't start spectroscopy because DAC -1 is in use"}},
        {{{kMsgParameter, -12}, {kMsgId, 768}},
         {"Can't start lithograpy because point -12 is out of the scan range"}},
        // Hidden rows, ids without a row, 0 and negative ids show nothing.
        {{{kMsgId, 17}, {kMsgId, 18}, {kMsgId, 5}, {kMsgId, 0}, {kMsgId, -1}}, {}},
        // The flag 1 is the server's own business.
        {{{kMsgId, 16}}, {"Assertion failed in application server; see server log"}},
        {{{kMsgId, 2304}, {kMsgId, 2}},
         {"Can't start Function while outputs are not active",
          "Can't synchronize with HORIBA spectrometer; path aborted"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.join("|").toStdString());
        QWidget panel;
        MsgBox box("", &panel);
        bindToServer(box);
        QSignalSpy news(&box, &MsgBox::newMessage);
        for (const auto& a : c.acks) ack(box, a.first, a.second);
        EXPECT_EQ(texts(box), c.expected);
        // Ids that add no line must not emit the signal either, hence one signal per expected
        // text.
        ASSERT_EQ(news.count(), c.expected.size());
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(news.last().at(0).toString(), c.expected.front());
        }
    }
}

TEST(MsgBox, MsgIdOnANamedAddressIsAServerId) {
    QWidget panel;
    MsgBox named("", &panel), primary("", &panel);
    named.addAddress("MsgId", 300, 0);
    primary.address = 301;
    primary.index = 0;
    ack(named, 300, 256);
    ack(primary, 301, 256);
    EXPECT_EQ(texts(named), QStringList{"Can't change parameter while scanner is running"});
    EXPECT_EQ(texts(named), texts(primary));
}

TEST(MsgBox, ARepeatWithinASecondShowsOnce) {
    QWidget panel;
    MsgBox box("", &panel);
    box.srvVal(256);
    box.srvVal(256);
    box.srvVal(257);
    ASSERT_EQ(box.getLines().size(), 2);
    // Once the first line is a second old the id counts again.
    const MsgLine* first = box.getLines().back();
    // isAlias() is true while a line with that id is less than a second old. The oldest line is
    // the one with id 256, so this waits until it no longer absorbs a repeat; 3000 ms leaves room
    // on a slow machine.
    ASSERT_TRUE(guitest::waitUntil([&] { return !first->isAlias(256); }, 3000));
    box.srvVal(256);
    EXPECT_EQ(texts(box), QStringList({"Can't change parameter while scanner is running",
                                       "Can't change channel while scanner is running",
                                       "Can't change parameter while scanner is running"}));
}

TEST(MsgBox, LinesHaveTimeAndRemoveButtonUnlessEmpty) {
    QWidget panel;
    MsgBox box("", &panel);
    box.addMessage("");
    box.addMessage("Lamp cold");
    // The newest line comes first, so the empty message added before this one is at index 1.
    const MsgLine* full = box.getLines().at(0);
    const MsgLine* empty = box.getLines().at(1);
    EXPECT_EQ(full->getId(), 0);
    EXPECT_TRUE(QTime::fromString(full->timeLabel->text(), Qt::TextDate).isValid());
    ASSERT_NE(full->removeButton, nullptr);
    EXPECT_EQ(full->removeButton->toolTip(), "Remove this message from the list");
    EXPECT_EQ(full->removeButton->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(empty->timeLabel->text().isEmpty());
    EXPECT_EQ(empty->removeButton, nullptr);
}

TEST(MsgBox, RowsAlternateAndTheOldestIsWhite) {
    QWidget panel;
    MsgBox box("", &panel);
    const QColor white(Qt::white), grey(Qt::lightGray);
    box.addMessage("one");
    box.addMessage("two");
    EXPECT_EQ(rowColour(box.getLines()[0]), grey);
    EXPECT_EQ(rowColour(box.getLines()[1]), white);
    // Colours count from the oldest line, which is white, and not from the top. From grey, white
    // the list goes to white, grey, white: the new line takes the next colour and the older two
    // keep theirs.
    box.addMessage("three");
    EXPECT_EQ(rowColour(box.getLines()[0]), white);
    EXPECT_EQ(rowColour(box.getLines()[1]), grey);
    EXPECT_EQ(rowColour(box.getLines()[2]), white);
}

TEST(MsgBox, KeepsTheNewestThousandLinesInTheirColours) {
    QWidget panel;
    MsgBox box("", &panel);
    for (int k = 0; k < MsgBox::kMaxLines; ++k) box.addMessage(QString::number(k));
    ASSERT_EQ(box.getLines().size(), MsgBox::kMaxLines);
    QList<QColor> before;
    for (const MsgLine* line : box.getLines()) before << rowColour(line);
    QSignalSpy news(&box, &MsgBox::newMessage);
    // Two more lines push out the two oldest, "0" and "1", so "2" is now last. What stood at index
    // r before stands at r + 2 now, which the loop at the end uses.
    box.addMessage("new");
    box.addMessage("newer");
    ASSERT_EQ(box.getLines().size(), MsgBox::kMaxLines);
    EXPECT_EQ(news.count(), 2);
    EXPECT_EQ(box.getLines().front()->getText(), "newer");
    EXPECT_EQ(box.getLines().back()->getText(), "2");
    // Counts the widgets as well as the list entries: a dropped line must also leave the widget
    // tree, or the area would grow without end.
    EXPECT_EQ(box.getLineArea()->findChildren<MsgLine*>().size(), MsgBox::kMaxLines);
    // Every line that stayed keeps its colour.
    for (int r = 0; r + 2 < box.getLines().size(); ++r)
        ASSERT_EQ(rowColour(box.getLines()[r + 2]), before[r]) << r;
}

TEST(MsgBox, TheRemoveButtonTakesTheLineOut) {
    QWidget panel;
    MsgBox box("", &panel);
    box.addMessage("keep");
    box.addMessage("drop");
    QTest::mouseClick(box.getLines().front()->removeButton, Qt::LeftButton);
    // The button sits on the line it removes, so the test waits for the list to shrink and does
    // not expect it as soon as the click returns.
    ASSERT_TRUE(guitest::waitUntil([&] { return box.getLines().size() == 1; }));
    EXPECT_EQ(texts(box), QStringList{"keep"});
    EXPECT_EQ(rowColour(box.getLines().front()), QColor(Qt::white));
    box.clear();
    EXPECT_TRUE(box.getLines().isEmpty());
    EXPECT_TRUE(box.getLineArea()->findChildren<QLabel*>().isEmpty());
}

TEST(MsgBox, TheActionFollowsTheList) {
    QWidget panel;
    MsgBox box("", &panel);
    QAction action("&Warnings Window", &panel);
    box.setControllingAction(&action);
    EXPECT_FALSE(action.isEnabled());
    EXPECT_EQ(action.toolTip(), "Show the warning message window.");
    EXPECT_EQ(iconGround(action), QColor(Qt::white));
    // Disabled, the grey mark.
    EXPECT_EQ(action.icon().pixmap(16, 16, QIcon::Disabled).toImage().pixelColor(7, 5),
              QColor(0x8C, 0x8C, 0x8C));

    box.addMessage("Lamp cold");
    box.addMessage("Lamp hot");
    EXPECT_TRUE(action.isEnabled());
    EXPECT_EQ(action.toolTip(), "Lamp hot");
    // Deleting a line directly is a supported way to remove it: the list drops the entry and the
    // action follows. The tooltip falls back to the next newest text, and to the general one when
    // the list is empty.
    delete box.getLines().front();
    EXPECT_TRUE(action.isEnabled());
    EXPECT_EQ(action.toolTip(), "Lamp cold");
    delete box.getLines().front();
    EXPECT_FALSE(action.isEnabled());
    EXPECT_EQ(action.toolTip(), "Show the warning message window.");
    box.addMessage("Lamp off");
    box.clear();
    EXPECT_FALSE(action.isEnabled());
    EXPECT_EQ(action.toolTip(), "Show the warning message window.");

    // Without an action the list changes alone.
    MsgBox bare("", &panel);
    bare.addMessage("x");
    EXPECT_EQ(bare.getBlinkCount(), 0);
}

TEST(MsgBox, ANewMessageBlinksTheActionNineTimesEvery400Ms) {
    QWidget panel;
    MsgBox box("", &panel);
    QAction action("&Warnings Window", &panel);
    box.setControllingAction(&action);
    std::vector<std::pair<qint64, QColor>> icons;
    QElapsedTimer clock;
    QObject::connect(&action, &QAction::changed, [&] {
        const QColor ground = iconGround(action);
        // The signal also fires for changes of tooltip or enabled state, so only a change of
        // colour is recorded.
        if (icons.empty() || icons.back().second != ground)
            icons.push_back({clock.elapsed(), ground});
    });
    clock.start();
    box.addMessage("Lamp cold");
    // Starts the record afresh, since addMessage() may already have changed the action several
    // times. The first entry is the red icon that the message sets at once.
    icons = {{clock.elapsed(), iconGround(action)}};
    EXPECT_EQ(box.getBlinkCount(), MsgBox::kBlinkSteps);
    ASSERT_TRUE(guitest::waitUntil([&] { return box.getBlinkCount() == 0; }, 10000));
    ASSERT_EQ(icons.size(), 10u);
    for (size_t k = 0; k < icons.size(); ++k) {
        SCOPED_TRACE(k);
        // Entry 0 is red and nine changes follow, so even entries are red and odd ones white.
        // Entry 9 is therefore white: an odd number of steps is needed to end on the plain icon.
        EXPECT_EQ(icons[k].second, k % 2 ? QColor(Qt::white) : QColor(0xD0, 0x18, 0x18));
        if (k > 0) {
            // The bound is below the nominal 400 ms because timers may fire a little early and the
            // clock is read after some delay.
            EXPECT_GE(icons[k].first - icons[k - 1].first, 300);
        }
    }
    // It ends on the plain picture and does not start again by itself.
    EXPECT_FALSE(guitest::waitUntil([&] { return icons.size() > 10; }, 600));
}

TEST(MsgBox, AMessageDuringTheBlinkingShortensIt) {
    QWidget panel;
    MsgBox box("", &panel);
    QAction action("w", &panel);
    box.setControllingAction(&action);
    box.addMessage("one");
    box.addMessage("two");
    // No event loop runs between the two messages, so the timer cannot have taken this step. The
    // second message takes it itself, flipping the icon to white, and does not start the count
    // again.
    EXPECT_EQ(box.getBlinkCount(), MsgBox::kBlinkSteps - 1);
    EXPECT_EQ(iconGround(action), QColor(Qt::white));
    // Removing a line counts a step too.
    box.remove(box.getLines().front());
    EXPECT_EQ(box.getBlinkCount(), MsgBox::kBlinkSteps - 2);
}

TEST(MsgBox, WidgetsGoingFirstLeaveTheBoxInert) {
    QWidget panel;
    MsgBox box("Messages", &panel);
    box.addMessage("one");
    box.addMessage("two");
    // The box is no child of its widget and can outlive it. Afterwards the list must be empty, and
    // later messages must be dropped without touching the deleted widgets.
    delete box.widget;
    EXPECT_TRUE(box.getLines().isEmpty());
    box.addMessage("three");
    box.srvVal(256);
    EXPECT_TRUE(box.getLines().isEmpty());
}

TEST(MsgBox, ACaptionStandsAboveTheList) {
    QWidget panel;
    MsgBox box("Messages", &panel);
    ASSERT_NE(box.widget, box.getScrollArea());
    // Searches direct children only, because the message lines deeper down hold labels too. With a
    // caption the widget is a frame around label and scroll area; without one it is the scroll
    // area itself.
    const QLabel* caption = box.widget->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), "Messages");
    EXPECT_EQ(box.getScrollArea()->parentWidget(), box.widget);
    EXPECT_GE(box.getScrollArea()->minimumWidth(), 350);
    MsgBox bare("", &panel);
    EXPECT_EQ(bare.widget, bare.getScrollArea());
}

TEST(MsgDialog, PopsUpWhenForcedOrAsked) {
    QWidget main;
    MsgDialog dialog(&main);
    EXPECT_FALSE(dialog.getPopup());
    dialog.getMsgBox()->addMessage("quiet");
    EXPECT_FALSE(dialog.isVisible());
    // The third argument forces the dialog open although popup is off. With popup on, a plain
    // message from the server is enough, as srvVal(259) shows below.
    dialog.getMsgBox()->addMessage("loud", 0, true);
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseClick(dialog.getCloseButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    dialog.setPopup(true);
    EXPECT_TRUE(dialog.getPopupCheck()->isChecked());
    dialog.getMsgBox()->srvVal(259);
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseClick(dialog.getClearButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.getMsgBox()->getLines().isEmpty());
    EXPECT_EQ(dialog.getClearButton()->toolTip(), "Remove all messages from the list");
    EXPECT_EQ(dialog.getPopupCheck()->text(), "Popup on new Message");
}

class MsgBoxOnline : public OnlineControlTest {};

TEST_F(MsgBoxOnline, TheServerParametersReachTheDialog) {
    QWidget main;
    MsgDialog dialog(&main);
    dialog.setWindowTitle("Warning Messages");
    MsgBox& box = *dialog.getMsgBox();
    bindToServer(box);
    wire(box);
    // Inside the fixture this is the member ack(address, index, value), which goes through the
    // fake controller and hides the free function above. The parameter goes first, so that id 513
    // becomes "DAC 3".
    ack(kMsgParameter, 0, 3);
    ack(kMsgId, 0, 513);
    ack(kMsgId, 0, 1032);
    dialog.setPopup(true);
    box.addMessage("Scan stopped at line 12", 0, false);
    EXPECT_EQ(texts(box),
              QStringList({"Scan stopped at line 12", "Can't disable outputs in closed loop mode",
                           "Can't start spectroscopy because DAC 3 is in use"}));
    EXPECT_EQ(box.getMessageParameter(), 3);
    // The box only listens.
    EXPECT_TRUE(sets().empty());
    // The last message was added with false, so the dialog is open only because popup is on.
    ASSERT_TRUE(dialog.isVisible());
    dialog.resize(560, 260);
    // The rows take the width of the view.
    QWidget* viewport = box.getScrollArea()->viewport();
    EXPECT_TRUE(
        guitest::waitUntil([&] { return box.getLineArea()->width() == viewport->width(); }));
    EXPECT_TRUE(guitest::saveScreenshot(&dialog, "msgdialog_three_lines"));
}
