// The widget types of texts, buttons and choices, and the tab control, as a panel
// description makes them; and the picture of a panel with one of each.

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>

#include "base/telegram.h"
#include "client/controls/bitfield.h"
#include "client/controls/button.h"
#include "client/controls/check.h"
#include "client/controls/combo.h"
#include "client/controls/label.h"
#include "client/controls/radio.h"
#include "client/controls/tabs.h"
#include "client/panels/builder/panelbuild.h"
#include "client/panels/builder/tests/panelfiles.h"
#include "client/panels/panel.h"
#include "client/panels/vstring.h"
#include "client/panels/xpmstore.h"
#include "util/savable.h"
#include "util/tests/guitest.h"

namespace {

// Fixture for panels captioned "Lab" that hold the widget under test. make() overwrites the panel
// pointer without deleting the old panel, so a test that builds several deletes the last one
// first.
class WidgetTypes : public PanelFiles {
protected:
    // Returns the first T among the panel's descendants, or null when the panel did not load or
    // holds no T. Asking for a base class such as Control finds the derived controls as well.
    template <typename T>
    T* make(const std::string& widget) {
        panel = load("<Panel Caption=\"Lab\">\n" + widget + "\n</Panel>\n");
        if (!panel) return nullptr;
        return panel->findChild<T*>();
    }
    // Runs before the base class is torn down, so the panel goes while the window and the fake
    // controller of the fixture still exist. Deleting null is harmless when a test has already
    // removed its panel.
    ~WidgetTypes() override { delete panel; }
    Panel* panel = nullptr;
};

// Gives the stored icon as a QImage, because QImage compares by content and QPixmap has no such
// comparison.
QImage pictureOf(const char* name) {
    return QPixmap(xpmStoreRetreiveXpm(QLatin1String(name))).toImage();
}

TEST_F(WidgetTypes, RadioHorizontalStacksItsChoicesInAColumn) {
    start();
    for (const char* orientation : {"Horizontal", "Vertical", ""}) {
        SCOPED_TRACE(orientation);
        Radio* radio = make<Radio>(std::string("<Widget Type=\"Radio\" Choices=\"A:B:C\" "
                                               "Orientation=\"") +
                                   orientation + "\"/>");
        ASSERT_TRUE(radio);
        auto* box = qobject_cast<QBoxLayout*>(radio->widget->layout());
        ASSERT_TRUE(box);
        // The word and the layout are at right angles: "Horizontal" puts the choices below one
        // another, while "Vertical" and an empty value put them in a row. Existing panels depend
        // on this reading, so it is pinned here.
        EXPECT_EQ(box->direction(), std::string(orientation) == "Horizontal"
                                        ? QBoxLayout::TopToBottom
                                        : QBoxLayout::LeftToRight);
        EXPECT_EQ(radio->getGroup()->buttons().size(), 3);
        delete panel;
        // Cleared because the destructor deletes the panel again, and a failed assertion can end
        // the test before make() sets a new one.
        panel = nullptr;
    }
}

TEST_F(WidgetTypes, LabelPicturesStandForTheValuesTheirListGives) {
    start();
    // With no answer from the controller for address 700, the values the label shows are the ones
    // ack() sends below.
    fake.setReply(700, testkit::FakeController::Reply::Silent);
    Label* label = make<Label>(
        "<Widget Type=\"Label\" Display=\"Graph\" Address=\"700\" "
        "Icon=\"zoomin.xpm:zoomout.xpm=5:zoommax.xpm\"/>");
    ASSERT_TRUE(label);
    struct Case {
        int value;
        const char* picture;
    };
    // An entry without a number follows on from the one before: zoomin is 0, zoomout is set to 5
    // and zoommax becomes 6. The value 1 falls in the gap and must clear the picture left by the
    // value before it.
    for (const Case& c : {Case{5, "zoomout.xpm"}, Case{6, "zoommax.xpm"}, Case{0, "zoomin.xpm"},
                          Case{1, nullptr}}) {
        SCOPED_TRACE(c.value);
        ack(700, 0, c.value);
        // Returned by value, a label without a picture gives a null pixmap, which the next check
        // can ask directly.
        const QPixmap shown = label->getLabel()->pixmap(Qt::ReturnByValue);
        if (!c.picture) {
            EXPECT_TRUE(shown.isNull());
            continue;
        }
        EXPECT_EQ(shown.toImage(), pictureOf(c.picture));
    }
}

TEST_F(WidgetTypes, ButtonsAndChecksJoinTheirTipWithTheAccelerator) {
    start();
    struct Case {
        const char *type, *tip, *accel, *shown;
    };
    // Tip and accelerator are joined by a line break when both are given; with one of them empty
    // the other stands alone, without a stray break. A label takes no accelerator, so its tip
    // stays "Only" despite the F4.
    const std::vector<Case> cases = {
        {"Button", "", "Ctrl+A", "Ctrl+A"}, {"Button", "Start", "Ctrl+A", "Start\nCtrl+A"},
        {"Button", "Start", "", "Start"},   {"Check", "Loop", "F4", "Loop\nF4"},
        {"Check", "", "F4", "F4"},          {"Label", "Only", "F4", "Only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.tip + "/" + c.accel);
        Control* control =
            make<Control>(std::string("<Widget Type=\"") + c.type + "\" Caption=\"x\" Tip=\"" +
                          c.tip + "\" Accel=\"" + c.accel + "\"/>");
        ASSERT_TRUE(control && control->widget);
        EXPECT_EQ(control->widget->toolTip(), c.shown);
        delete panel;
        panel = nullptr;
    }
}

TEST_F(WidgetTypes, AButtonPictureFollowsAValueOfItsOwn) {
    start();
    Button* plain = make<Button>("<Widget Type=\"Button\" Caption=\"x\" Icon=\"flash.xpm\"/>");
    ASSERT_TRUE(plain);
    // A button without PixmapAddr makes no helper control; the count is the counterpart to the
    // follower found below.
    EXPECT_EQ(panel->findChildren<Control*>().size(), 1);
    delete panel;

    Button* button = make<Button>(
        "<Widget Type=\"Button\" Caption=\"Laser\" Address=\"710\" PixmapAddr=\"12\" "
        "PixmapIndex=\"3\" PixmapMask=\"0x6\" PixmapOn=\"2\" OnIcon=\"scanner_on.xpm\" "
        "OffIcon=\"scanner_off.xpm\" Toggle=\"1\" Data=\"7\" OffData=\"4\"/>");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->onValue, 7);
    EXPECT_EQ(button->offValue, 4);
    // The panel lists its controls by the address they listen to. Address 12 belongs to the
    // picture, so the one control found there must be a separate one and not the button, which
    // listens to 710.
    ASSERT_TRUE(panel->getReceivers().contains(12));
    const QList<Control*> followers = panel->getReceivers().value(12).controls;
    ASSERT_EQ(followers.size(), 1);
    EXPECT_NE(followers[0], button);
    EXPECT_TRUE(asked(12, 3));  // it knows the state from the start
    // The button asks for its own value too, at index 0 since no Index is given.
    EXPECT_TRUE(asked(710, 0));
}

TEST_F(WidgetTypes, BitfieldsTakeBitNamesOrARunOfBits) {
    start();
    struct Case {
        std::string attributes;
        QStringList captions;
    };
    // Named bits show their names. A run shows bit number plus BitOffs: start 4, count 2 and
    // offset 10 give 4+10=14 and 5+10=15. Without BitCount the run has eight bits, and without
    // BitOffs the captions are the plain bit numbers.
    const std::vector<Case> cases = {
        {"Bits=\"Ready:Busy=4\"", {"Ready", "Busy"}},
        {"BitStart=\"0\"", {"0", "1", "2", "3", "4", "5", "6", "7"}},
        {"BitStart=\"4\" BitCount=\"2\" BitOffs=\"10\"", {"14", "15"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        Bitfield* bits = make<Bitfield>("<Widget Type=\"Bitfield\" " + c.attributes + "/>");
        ASSERT_TRUE(bits);
        QStringList captions;
        // Compares captions alone; the bit that "=4" gives to Busy is not checked here.
        for (const Bitfield::BitCheck& b : bits->getBitChecks()) captions << b.box->text();
        EXPECT_EQ(captions, c.captions);
        delete panel;
        panel = nullptr;
    }
}

TEST_F(WidgetTypes, ComboChoicesFollowTheirStringAndAutoCombosCountThrough) {
    start();
    window->getVStringManager()->constructStaticVString("Off:On", "Modes");
    Combo* combo = make<Combo>("<Widget Type=\"Combo\" Choices=\"$Modes$\"/>");
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->getChoices().getCaptions(), (QStringList{"Off", "On"}));
    // Changing the string must reach the combo that is already built, without loading the panel
    // again.
    window->getVStringManager()->findVString("Modes")->setText(0, "Off:On:Auto");
    EXPECT_EQ(combo->getChoices().getCaptions(), (QStringList{"Off", "On", "Auto"}));
    delete panel;

    Combo* ranges = make<Combo>(
        "<Widget Type=\"AutoCombo\" Base=\"10\" Unit=\"m\" Prefix=\"u\" Min=\"0\" Max=\"2\"/>");
    ASSERT_TRUE(ranges);
    const QStringList steps = ranges->getChoices().getCaptions();
    // Min and Max both count, so 0 to 2 makes three steps.
    ASSERT_EQ(steps.size(), 3);
    EXPECT_TRUE(steps[2].endsWith("m")) << qPrintable(steps.join("|"));

    struct Prefix {
        QString text;
        char c;
    };
    // The first character decides, so "kilo" gives 'k', and an empty text gives 0. The micro sign,
    // 0xB5, fits in one Latin-1 byte and is kept; the euro sign does not fit and gives 0.
    for (const Prefix& p : {Prefix{"u", 'u'}, Prefix{"kilo", 'k'}, Prefix{"", 0},
                            Prefix{QString(QChar(0xB5)), char(0xB5)}, Prefix{"\u20AC", 0}})
        EXPECT_EQ(prefixCharacter(p.text), p.c) << qPrintable(p.text);
}

TEST_F(WidgetTypes, TabsAreNumberedPerPanel) {
    start();
    const std::string two =
        "<Panel Caption=\"Lab\"><Widget Type=\"Tabs\"><Tab Name=\"a\"/></Widget>"
        "<Widget Type=\"Tabs\" Y=\"1\"><Tab Name=\"b\"/></Widget></Panel>";
    // Collects the names saved under the owner "Lab", the caption of both panels, in the order the
    // panel lists them.
    const auto names = [](Panel* p) {
        QStringList n;
        for (Savable* s : p->savables())
            if (s->getOwner() == "Lab") n << s->getName();
        return n;
    };
    Panel* first = load(two);
    // Both panels exist at the same time, so a counter shared between them would name the second
    // pair Tab2 and Tab3.
    Panel* second = load(two);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(names(first), (QStringList{"Tab0", "Tab1"}));
    EXPECT_EQ(names(second), (QStringList{"Tab0", "Tab1"}));
    EXPECT_EQ(first->tabsCount, 2);
    // No attribute places the tabs, so North is the default.
    for (Tabs* t : first->findChildren<Tabs*>())
        EXPECT_EQ(t->getTabWidget()->tabPosition(), QTabWidget::North);
}

TEST_F(WidgetTypes, AConstantSendsTheValueOfASecretKey) {
    start();
    ASSERT_TRUE(make<Control>("<Widget Type=\"Constant\" Address=\"720\" Keys=\"5:9\"/>"));
    // The argument counts from zero: key 1 picks the second entry of "5:9", which is 9.
    emit window->secretKeyPress(1);
    // The telegram travels to the fake controller through the event loop, so the test waits for it
    // instead of looking at once.
    EXPECT_TRUE(guitest::waitForTelegram(fake, [](const UcTelegram& t) {
        return t.OpCode == UC_SET && t.Addr == 720 && t.Data[0] == 9;
    }));
}

TEST_F(WidgetTypes, APanelWithEveryTypeOfTextButtonAndChoice) {
    start();
    using Reply = testkit::FakeController::Reply;
    const std::vector<std::pair<int, int>> values = {{1200, 1250}, {1203, 1},   {1210, 1},
                                                     {1211, 0},    {1212, 4},   {1213, 2},
                                                     {1220, 0x11}, {1221, 0x5A}};
    // The replies must be set before the panel opens, because its controls ask for their values
    // while it is being built.
    for (const auto& v : values) fake.setReply(v.first, Reply::Value, v.second);
    Panel* p = window->openFile(QStringLiteral(BUILDER_TEST_DATA "/texts.ovc"));
    ASSERT_TRUE(p) << qPrintable(boxTexts.join("\n"));
    for (const auto& v : values) ASSERT_TRUE(asked(v.first, 0));
    const auto* position = p->findChild<Label*>();
    ASSERT_TRUE(position);
    const auto* loop = p->findChild<Check*>();
    // The checks below take the combos by position, so they depend on the order in which the panel
    // file makes them.
    const QList<Combo*> combos = p->findChildren<Combo*>();
    ASSERT_TRUE(loop && combos.size() == 2);
    // The answers come in one by one. Waiting until the label, the check and both combos show
    // theirs keeps half-filled controls out of the picture.
    ASSERT_TRUE(guitest::waitUntil([&] {
        return position->getLabel()->text().contains("1250") && loop->getBox()->isChecked() &&
               combos[0]->getListBox()->currentText() == "Low pass" &&
               !combos[1]->placeholderShown();
    }));
    // Takes the larger of hint and minimum for width and height separately: a hint of 500 by 600
    // becomes 640 by 600.
    window->resize(window->sizeHint().expandedTo(QSize(640, 420)));
    window->show();
    // Lets the layout and the first painting happen, which both the picture and the text
    // measurement below depend on.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->getCentralTabs()->tabText(0), "Texts and choices");
    EXPECT_TRUE(p->findChild<QLabel*>());
    EXPECT_TRUE(guitest::saveScreenshot(window, QStringLiteral("panel-texts")));
    // Lists the texts that do not fit their widgets; an empty list is the pass, and the texts
    // themselves are printed on failure.
    const QStringList cramped = guitest::textFitProblems(p);
    EXPECT_TRUE(cramped.isEmpty()) << qPrintable(cramped.join('\n'));
}

}  // namespace
