/*
 * Checks two controls that carry text as words of four bytes. StringEdit spreads the text over
 * separately addressed words and sends one SET for each, while SimpleStringEdit sends the whole
 * text with a closing zero in one telegram. Expected values come from word(). Acknowledgements go
 * straight into a control with ackWords(), or through the fake controller and the client with
 * ackMany(). What was sent is read with sets() or, where the whole telegram matters, with
 * fullSets(); both return only what is new since their last call.
 */
#include "client/controls/stringedit.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <vector>

#include "base/telegram.h"
#include "client/controls/edit.h"
#include "client/controls/tests/onlinecontrol.h"
#include "util/tests/guitest.h"

namespace {

// A word of up to four letters, the first in the least significant byte.
int word(const char* letters) {
    // "ab" becomes 0x61 + 0x62 * 256 = 25185, with the unused upper bytes left at zero. The cast
    // to quint8 keeps a byte above 0x7F from being sign-extended over the letters after it.
    quint32 w = 0;
    for (int j = 0; j < 4 && letters[j]; ++j) w |= quint32(quint8(letters[j])) << (8 * j);
    return static_cast<int>(w);
}

QColor ground(const QLineEdit* e) {
    // The colour is the control's verdict on its text: red for refused, light green for accepted,
    // white after a value from the server.
    return e->palette().color(e->backgroundRole());
}

// An acknowledgement with the given value words straight into the control.
void ackWords(Control& c, int address, int index, std::vector<int> values) {
    std::vector<int> words = {0, UC_ACK, address, index, 0, UC_REASON_OK};
    words.insert(words.end(), values.begin(), values.end());
    // The length is in bytes and leaves out the length word itself: one value makes seven words,
    // so 7 * 4 - 4 = 24.
    words[0] = static_cast<int>(words.size() * 4 - 4);
    // The buffer is gone when this function returns, so the control can read the telegram only
    // during the call.
    c.ackTel(reinterpret_cast<UcAckTelegram*>(words.data()));
}

class StringEditOnline : public OnlineControlTest {
protected:
    // Types the text into the field and ends the editing with Return.
    static void type(DLineEdit* field, const QString& text) {
        field->clear();
        // The test library types ASCII only; other letters arrive as one input.
        bool ascii = true;
        for (QChar c : text) ascii = ascii && c.unicode() < 128;
        if (ascii)
            QTest::keyClicks(field, text);
        else
            field->insert(text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Every SET since the last call, whole.
    std::vector<UcTelegram> fullSets() {
        sets();
        std::vector<UcTelegram> out;
        const std::vector<UcTelegram> all = fake.received();
        // Continues where the last call stopped. Telegrams to the fence address belong to the
        // fixture and not to the control under test, so they are passed over but still counted as
        // seen.
        for (; taken < all.size(); ++taken)
            if (all[taken].OpCode == UC_SET && all[taken].Addr != kFenceAddress)
                out.push_back(all[taken]);
        return out;
    }
    // The acknowledgement comes from the controller with several value words.
    void ackMany(int address, int index, std::vector<int32_t> values) {
        // Read before the push: if the acknowledgement arrived first, the count would already
        // include it and the wait below would run out.
        const int before = client.acksSeen();
        std::vector<int32_t> w = {0, UC_ACK, address, index, 0, UC_REASON_OK};
        w.insert(w.end(), values.begin(), values.end());
        w[0] = static_cast<int32_t>(w.size() * 4 - 4);
        ASSERT_TRUE(fake.push(w));
        ASSERT_TRUE(guitest::waitUntil([&] { return client.acksSeen() > before; }));
    }

private:
    size_t taken = 0;
};

// Builds an edit in "Index" mode, where "Parameter" names the address and word k of the text goes
// to index k of it. For eight letters these are 600,0 and 600,1.
StringEdit* indexEdit(QWidget* panel, unsigned maxLetters, bool readOnly = false) {
    auto* e = new StringEdit("", panel, nullptr, "Index", readOnly, maxLetters, 0, true, nullptr);
    e->address = 600;
    e->index = 0;
    e->addAddress("Parameter", 600, 0);
    return e;
}

}  // namespace

TEST_F(StringEditOnline, IndexWordsAreSentToTheParameter) {
    QWidget panel;
    // Only whole words of the capacity are used: 8 letters give two, 6 give one and 3 give none.
    // So "abcdef" in six letters sends "abcd" alone, and an empty text still sends a zero for each
    // word, which clears the old text.
    const struct {
        unsigned maxLetters;
        const char* text;
        Lines expected;
    } cases[] = {
        {8, "ab", {"600,0=" + std::to_string(word("ab")), "600,1=0"}},
        {8,
         "abcdefgh",
         {"600,0=" + std::to_string(word("abcd")), "600,1=" + std::to_string(word("efgh"))}},
        // Six letters use one word; below four there is none.
        {6, "abcdef", {"600,0=" + std::to_string(word("abcd"))}},
        {3, "abc", {}},
        {0, "abcdefgh", {}},
        // Too long: red, and nothing goes out cut.
        {8, "abcdefghij", {}},
        // Letters count in bytes: four letters of eight bytes do not fit in six.
        {6, "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f", {}},
        {8, "", {"600,0=0", "600,1=0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        StringEdit* e = indexEdit(&panel, c.maxLetters);
        wire(*e);
        const QString text = QString::fromUtf8(c.text);
        type(e->lineEdit(), text);
        // A maximum of 0 sets no limit for the check, so the eight letters of that case turn green
        // although there is no word to send them in.
        const bool tooLong = c.maxLetters != 0 && unsigned(text.toUtf8().size()) > c.maxLetters;
        if (!text.isEmpty()) {
            EXPECT_EQ(ground(e->lineEdit()), tooLong ? QColor("red") : QColor("lightgreen"));
        }
        EXPECT_EQ(sets(), c.expected);
        // Deleted within the loop so that no two edits for address 600 exist at the same time.
        delete e;
    }
}

TEST_F(StringEditOnline, NamedWordsAreSentWhereTheyAreNamed) {
    QWidget panel;
    StringEdit e("Name", &panel, nullptr, "Address", false, 16, 0, true, nullptr);
    e.addAddress("Address0", 700, 0);
    e.addAddress("Address1", 701, 2);
    e.addAddress("Address3", 703, 1);
    EXPECT_TRUE(e.isByAddress());
    // The size is the highest named word number plus one; the missing "Address2" still counts as a
    // word.
    EXPECT_EQ(e.size(), 4);
    wire(e);
    type(e.lineEdit(), "abcdefghijklmnop");
    // Word 2, "ijkl", has no name and is left out. The words after it keep their places, so "mnop"
    // goes to "Address3" and does not move up.
    EXPECT_EQ(sets(), Lines({"700,0=" + std::to_string(word("abcd")),
                             "701,2=" + std::to_string(word("efgh")),
                             "703,1=" + std::to_string(word("mnop"))}));
    // No word past the tenth has a name.
    StringEdit wide("", &panel, nullptr, "Address", false, 48, 0, true, nullptr);
    for (int k = 0; k < 10; ++k) wide.addAddress(QString("Address%1").arg(k), 710 + k, 0);
    wire(wide);
    wide.sendString(QString(48, 'x'));
    // 48 letters make twelve words, of which ten have a name.
    EXPECT_EQ(sets().size(), 10u);
}

TEST_F(StringEditOnline, ReadOnlyAndUnboundEditsSendNothing) {
    QWidget panel;
    StringEdit* ro = indexEdit(&panel, 8, true);
    wire(*ro);
    EXPECT_TRUE(ro->lineEdit()->isReadOnly());
    // Called directly because a read-only field takes no typing, which would hide whether
    // sendString() itself refuses.
    ro->sendString("ab");
    // Without "Parameter" (an address of 0 gets none) there is nowhere to send.
    StringEdit unbound("", &panel, nullptr, "Index", false, 8, 0, true, nullptr);
    unbound.address = 0;
    unbound.index = 0;
    wire(unbound);
    unbound.sendString("ab");
    EXPECT_TRUE(sets().empty());
    // Read-only stops the sending, not the display of what the server reports.
    ackWords(*ro, 600, 0, {word("ok")});
    EXPECT_EQ(ro->lineEdit()->text(), "ok");
}

TEST_F(StringEditOnline, TheConnectionReadsEveryWord) {
    QWidget panel;
    StringEdit* e = indexEdit(&panel, 12);
    wire(*e);
    e->clientConnected();
    // The argument makes the GET lines appear as well. Twelve letters are three words, so indexes
    // 0 to 2 must be read and 3 must not; a word read more than once is accepted.
    const Lines seen = sets(true);
    for (int k = 0; k < 3; ++k)
        EXPECT_NE(std::count(seen.begin(), seen.end(), "GET 600," + std::to_string(k)), 0) << k;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "GET 600,3"), 0);
    // A capacity of a billion letters asks for no more words than are kept.
    StringEdit* huge = indexEdit(&panel, 4000000000u);
    // This edit is not wired, so its requests are counted at the signal instead of at the
    // controller.
    QSignalSpy sent(huge, qOverload<bool, int, int, int>(&Control::send));
    huge->getSlotSecondStage(QString());
    EXPECT_EQ(sent.count(), StringEdit::kMaxWords);
}

TEST(StringEdit, ReceivedWordsJoinAsBytes) {
    QWidget panel;
    StringEdit e("", &panel, nullptr, "Address", false, 16, 0, true, nullptr);
    e.addAddress("Address0", 700, 0);
    e.addAddress("Address1", 700, 1);
    ackWords(e, 700, 0, {word("ab c")});
    ackWords(e, 700, 1, {word("d   ")});
    // The blanks at the end of the text are dropped, while the one inside "ab c" stays.
    EXPECT_EQ(e.lineEdit()->text(), "ab cd");
    EXPECT_EQ(ground(e.lineEdit()), QColor(Qt::white));
    // A zero byte ends its word.
    ackWords(e, 700, 0, {word("x\0yz")});
    EXPECT_EQ(e.lineEdit()->text(), "xd");
    // A letter whose bytes fall into two words comes back whole.
    ackWords(e, 700, 0, {word("ab\xc3")});
    ackWords(e, 700, 1, {word("\xa9z")});
    // 0xC3 is the last byte of word 0 and 0xA9 the first of word 1. Decoding each word by itself
    // would spoil the letter, so the bytes have to be joined first.
    EXPECT_EQ(e.lineEdit()->text(), QString::fromUtf8("ab\xc3\xa9z"));
    // An index no name carries lands nowhere.
    ackWords(e, 700, 5, {word("q")});
    EXPECT_EQ(e.size(), 2);
    // In "Address" mode both address and index must match a name, and -1 means that none does.
    EXPECT_EQ(e.loadIndex(700, 5), -1);
    EXPECT_EQ(e.loadIndex(700, 1), 1);
}

TEST(StringEdit, IndexWordsGrowTheTextWithinBounds) {
    QWidget panel;
    StringEdit* e = indexEdit(&panel, 8);
    EXPECT_EQ(e->size(), 1);
    // Unlike in "Address" mode, an index below the range gives word 0 here and not -1.
    EXPECT_EQ(e->loadIndex(600, -3), 0);
    ackWords(*e, 600, 1, {word("cd")});
    ackWords(*e, 600, 5, {word("ef")});
    // Word 5 makes six words, although eight letters fill only two: the capacity limits what is
    // sent, not what is received.
    EXPECT_EQ(e->size(), 6);
    // The words that never arrived add nothing, so "cd" from word 1 and "ef" from word 5 stand
    // side by side.
    EXPECT_EQ(e->lineEdit()->text(), "cdef");
    // Word numbers past the last kept one and acknowledgements without a word change
    // nothing.
    ackWords(*e, 600, StringEdit::kMaxWords, {word("zz")});
    ackWords(*e, 600, 0x7FFFFFFF, {word("zz")});
    // A text set by hand serves as a marker: any redisplay from the stored words would overwrite
    // it.
    e->lineEdit()->setText("typed");
    ackWords(*e, 600, 0, {});
    EXPECT_EQ(e->size(), 6);
    EXPECT_EQ(e->lineEdit()->text(), "typed");
    ackWords(*e, 600, StringEdit::kMaxWords - 1, {word("!")});
    EXPECT_EQ(e->size(), StringEdit::kMaxWords);
    // The last word that is kept is accepted, and the text is built anew from all stored words,
    // which replaces "typed".
    EXPECT_EQ(e->lineEdit()->text(), "cdef!");
    delete e;
}

TEST(StringEdit, TheHeadControlStandsAboveAndGoesWithIt) {
    QWidget panel;
    auto* head = new Control(&panel, QString());
    head->widget = new QLabel("Head", &panel);
    QPointer<Control> watch(head);
    auto* e = new StringEdit("ignored", &panel, head, "", false, 8, 0, true, nullptr);
    EXPECT_EQ(head->widget->parentWidget(), e->widget);
    EXPECT_FALSE(e->isByAddress());
    EXPECT_TRUE(e->needParameter());
    EXPECT_GE(e->lineEdit()->minimumWidth(), 50);
    // The edit takes the head control with it, so a caller must not delete the head a second time.
    delete e;
    EXPECT_TRUE(watch.isNull());

    StringEdit rich("<b>Name</b>", &panel, nullptr, "address", false, 8, 0, true, nullptr);
    const auto* caption = rich.widget->findChild<QLabel*>();
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->textFormat(), Qt::RichText);
    // The mode name is matched with its capital letter, so "address" does not select it.
    EXPECT_FALSE(rich.isByAddress());
    StringEdit blank("  ", &panel, nullptr, "", false, 8, 0, true, nullptr);
    EXPECT_NE(blank.widget->findChild<QLabel*>()->textFormat(), Qt::RichText);
}

TEST_F(StringEditOnline, SimpleEditSendsOneTelegramWithItsZero) {
    QWidget panel;
    SimpleStringEdit e("", &panel, false, 10, nullptr);
    e.address = 800;
    e.index = 3;
    wire(e);
    // The closing zero needs a byte of its own: "abc" fills one word with it, while "abcd" needs a
    // second word just for the zero. Ten letters and the zero are 11 bytes, hence three words. The
    // last case has six letters but 12 bytes, more than the ten allowed.
    const struct {
        const char* text;
        std::vector<int> words;  // empty: nothing sent
    } cases[] = {
        {"abcd", {word("abcd"), 0}},
        {"abc", {word("abc")}},
        {"", {0}},
        {"abcdefghij", {word("abcd"), word("efgh"), word("ij")}},
        {"abcdefghijk", {}},
        {"\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\xc3\xa4\xc3\xb6", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        type(e.lineEdit(), QString::fromUtf8(c.text));
        if (*c.text) {
            EXPECT_EQ(ground(e.lineEdit()), c.words.empty() ? QColor("red") : QColor("lightgreen"));
        }
        const std::vector<UcTelegram> out = fullSets();
        if (c.words.empty()) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].Addr, 800);
        // The text goes out from index 0, whatever index the control has; here that is 3.
        EXPECT_EQ(out[0].Index, 0);
        EXPECT_EQ(out[0].Len, ucLenFor(int(c.words.size())));
        EXPECT_EQ(std::vector<int>(out[0].Data, out[0].Data + c.words.size()), c.words);
    }
    EXPECT_EQ(ucLenFor(2), 24);
}

TEST_F(StringEditOnline, SimpleEditShowsTheServersBytes) {
    QWidget panel;
    SimpleStringEdit e("", &panel, false, 10, nullptr);
    e.address = 800;
    e.index = 0;
    e.addAddress("Mirror", 801, 0);
    wire(e);
    ackMany(800, 0, {word("abcd"), word("efgh"), word("ijkl"), 0});
    // The telegram carries twelve letters, but the edit shows no more than its capacity of ten.
    EXPECT_EQ(e.lineEdit()->text(), "abcdefghij");
    ackMany(800, 0, {word("ab\0d"), word("efgh")});
    // A zero ends the whole text here, so "efgh" is not shown; in StringEdit it ends only its own
    // word.
    EXPECT_EQ(e.lineEdit()->text(), "ab");
    // Never past the words the telegram holds.
    ackMany(800, 0, {word("wxyz")});
    // The four letters leave no room for a zero, so the end comes from the length of the telegram.
    EXPECT_EQ(e.lineEdit()->text(), "wxyz");
    ackMany(801, 0, {word("mir")});
    // An address added by name feeds the same field as the control's own address.
    EXPECT_EQ(e.lineEdit()->text(), "mir");
    EXPECT_EQ(ground(e.lineEdit()), QColor(Qt::white));
    // No more letters than one telegram holds with its zero.
    SimpleStringEdit wide("", &panel, false, 100000, nullptr);
    EXPECT_EQ(wide.capacity(), UC_MAX_DATA_WORDS * 4 - 1);
}

TEST_F(StringEditOnline, BothEditsOnAPanel) {
    QWidget panel;
    auto* column = new QVBoxLayout(&panel);
    auto* name =
        new StringEdit("Device name", &panel, nullptr, "Address", false, 16, 0, true, nullptr);
    for (int k = 0; k < 4; ++k) name->addAddress(QString("Address%1").arg(k), 900 + k, 0);
    wire(*name);
    column->addWidget(name->widget);
    auto* comment = new SimpleStringEdit("Comment", &panel, false, 12, nullptr);
    comment->address = 910;
    comment->index = 0;
    wire(*comment);
    column->addWidget(comment->widget);
    auto* tooLong = new SimpleStringEdit("Comment (too long)", &panel, false, 12, nullptr);
    column->addWidget(tooLong->widget);
    const char* words[] = {"Scan", " hea", "d 2 ", "    "};
    // The words arrive one by one, as from a device. The blank at the start of " hea" separates
    // two words of the text, while those at the end of "d 2 " and the blank last word are cut off.
    for (int k = 0; k < 4; ++k) ack(900 + k, 0, word(words[k]));
    EXPECT_EQ(name->lineEdit()->text(), "Scan head 2");
    // Typed without Return, so the picture shows both fields in the middle of editing.
    QTest::keyClicks(comment->lineEdit(), "Tip 7");
    QTest::keyClicks(tooLong->lineEdit(), "Tip 7, etched twice");
    panel.resize(320, 150);
    panel.show();
    EXPECT_TRUE(guitest::saveScreenshot(&panel, "string_edits"));
}
