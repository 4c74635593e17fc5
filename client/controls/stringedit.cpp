/*
 * Turns text into 32-bit words and back for two kinds of field, which share buildField() and the
 * word helpers. In StringEdit, setValue() cuts the text into words and sendWord() routes each to
 * an index or a named address; specialIndex() files a received word in wordTexts and shows all of
 * them joined. SimpleStringEdit packs the text into one setSlot() call in setValue() and unpacks
 * it in received().
 */
#include "client/controls/stringedit.h"

#include <QColor>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "base/telegram.h"
#include "client/controls/edit.h"
#include "util/qthelpers.h"

namespace {

// The place in this list is the word number, in loadIndex() as in sendWord(), so the order must
// stay.
const QStringList _identifiers = {"Address0", "Address1", "Address2", "Address3", "Address4",
                                  "Address5", "Address6", "Address7", "Address8", "Address9"};

// Word k of the bytes: bytes 4k to 4k + 3, the first in the least significant byte,
// zero past the end.
int wordOf(const QByteArray& bytes, int k) {
    quint32 word = 0;
    for (int j = 0; j < 4; ++j) {
        const int at = 4 * k + j;
        // The step through quint8 keeps a byte above 0x7F from spreading its sign into the higher
        // bytes. "AB" becomes 0x4241.
        if (at < bytes.size()) word |= quint32(quint8(bytes[at])) << (8 * j);
    }
    return static_cast<int>(word);
}

// The bytes of a received word up to its first zero byte.
QByteArray bytesOf(int word) {
    QByteArray bytes;
    for (int j = 0; j < 4; ++j) {
        const char c = static_cast<char>((quint32(word) >> (8 * j)) & 0xFF);
        if (c == 0) break;
        bytes.append(c);
    }
    return bytes;
}

// The data words an acknowledgement of that length field carries.
int ackValues(int length) {
    // A length of UC_ACK_VALUE_LEN means one word and every four more mean another; a shorter one
    // carries none.
    return length >= UC_ACK_VALUE_LEN ? (length - UC_ACK_VALUE_LEN) / 4 + 1 : 0;
}

// The container both edits live in: the caption or head widget above the field.
DLineEdit* buildField(Control* control, QWidget* parent, const QString& caption,
                      QWidget* headWidget, bool readOnly, const bool* selectOnFocus) {
    auto* container = new QWidget(parent);
    control->widget = container;
    auto* layout = new QVBoxLayout(container);
    qth_setLayoutParams(layout, 0, 0);
    if (headWidget) {
        headWidget->setParent(container);
        layout->addWidget(headWidget);
    } else if (!caption.isEmpty()) {
        auto* label = new QLabel(caption, container);
        label->setWordWrap(false);
        // Rich text would collapse a caption of blanks, so such a caption keeps the default format
        // and its width.
        if (!caption.trimmed().isEmpty()) label->setTextFormat(Qt::RichText);
        layout->addWidget(label);
    }
    auto* edit = new DLineEdit(container, selectOnFocus);
    edit->setMinimumWidth(50);
    edit->setReadOnly(readOnly);
    layout->addWidget(edit);
    return edit;
}

}  // namespace

// ---- StringEdit ----

StringEdit::StringEdit(QString caption, QWidget* parent, Control* head, const QString& addressing,
                       bool ro, unsigned int letters, int li, bool pad, const bool* selectOnFocus)
    : Control(parent, QString()),
      byAddress(addressing == QLatin1String("Address")),
      headControl(head),
      maxLetters(letters),
      letterIndex(li),
      padding(pad) {
    readOnly = ro;
    edit = buildField(this, parent, caption, head ? head->widget : nullptr, ro, selectOnFocus);
    // textChanged also fires for setText(), so edited() colours the field for changes made by code
    // too.
    connect(edit, &QLineEdit::textChanged, this, &StringEdit::edited);
    connect(edit, &QLineEdit::editingFinished, this, &StringEdit::setValue);
    connect(this, &Control::ackdl, this, &StringEdit::specialIndex);
}

StringEdit::~StringEdit() {
    delete headControl;
}

bool StringEdit::needParameter() const {
    return true;
}

// With named addresses loadIndex() searches the addresses list, so the base class has to run
// first. The empty text reserves the word's place: index 3 makes the list at least four long.
void StringEdit::addAddress(const QString& n, int a, int i) {
    Control::addAddress(n, a, i);
    const int word = loadIndex(a, i);
    if (word >= 0) setWordText(word, QByteArray());
}

int StringEdit::wordCount() const {
    // The minimum is taken unsigned, so that a huge maxLetters is cut before it becomes an int. 40
    // bytes give 10 words.
    return static_cast<int>(std::min<unsigned>(maxLetters / 4, kMaxWords));
}

// Each word has its own telegram and so its own request: 40 bytes ask for the indices 0 to 9.
void StringEdit::getSlotSecondStage(const QString&) {
    for (int k = 0; k < wordCount(); ++k) emit send(false, address, k, 0);
}

// With indices the index is the word number and a negative one counts as 0. With names both
// address and index must match an entry, and the lowest matching name wins.
int StringEdit::loadIndex(int a, int i) const {
    if (!byAddress) return i < 0 ? 0 : i;
    for (int k = 0; k < _identifiers.size(); ++k)
        for (const Addr& e : addresses)
            if (e.name == _identifiers[k] && e.address == a && e.index == i) return k;
    return -1;
}

void StringEdit::sendWord(int word, int v) {
    if (!byAddress) {
        setSlot(QStringLiteral("Parameter"), word, &v, 1);
        return;
    }
    if (word < 0 || word >= _identifiers.size()) return;
    for (const Addr& e : addresses)
        if (e.name == _identifiers[word]) {
            // The telegram takes the index stored with the name, not the word number. A word whose
            // name was not added sends nothing.
            setSlot(e.name, e.index, &v, 1);
            return;
        }
}

bool StringEdit::fits(const QByteArray& bytes) const {
    return maxLetters == 0 || unsigned(bytes.size()) <= maxLetters;
}

void StringEdit::edited() {
    qth_setWidgetColor(edit, fits(edit->text().toUtf8()) ? QColor("lightgreen") : QColor("red"),
                       false);
}

void StringEdit::setValue() {
    const QByteArray bytes = edit->text().toUtf8();
    // A text that does not fit would arrive cut; the red field says so.
    if (!fits(bytes)) return;
    const int words = byAddress ? std::min<int>(wordCount(), _identifiers.size()) : wordCount();
    // Words past the end of the text go out as 0, which clears the rest of a longer earlier text:
    // "Hello" with room for 12 bytes sends "Hell", "o" and 0.
    for (int k = 0; k < words; ++k) sendWord(k, wordOf(bytes, k));
}

// setText() does not emit editingFinished, so setValue() has to be called here.
void StringEdit::sendString(const QString& text) {
    edit->setText(text);
    setValue();
}

// Words may come in any order; gaps are filled with empty texts. The limit is tested before the
// list grows, so a large index costs no memory. Callers must rule out a negative word.
void StringEdit::setWordText(int word, const QByteArray& bytes) {
    if (word >= kMaxWords) return;
    while (wordTexts.size() <= word) wordTexts.append(QByteArray());
    wordTexts[word] = bytes;
}

void StringEdit::specialIndex(const QString& n, int i, int length, int* val) {
    // val[0] is read below, so an acknowledgement without a data word must stop here.
    if (ackValues(length) < 1) return;
    const Addr* named = nullptr;
    for (const Addr& e : addresses)
        if (!n.isEmpty() && e.name == n) {
            named = &e;
            break;
        }
    if (named) {
        const int word = loadIndex(named->address, i);
        if (word >= 0) setWordText(word, bytesOf(val[0]));
    }
    QByteArray joined;
    for (const QByteArray& w : wordTexts) joined += w;
    // simplified() trims the ends and shrinks inner runs of blanks, so "a  b " is shown as "a b".
    edit->setText(QString::fromUtf8(joined).simplified());
    // The white must come after setText(), whose textChanged has just run edited() and coloured
    // the field.
    qth_setWidgetColor(edit, Qt::white, false);
}

// ---- SimpleStringEdit ----

SimpleStringEdit::SimpleStringEdit(QString caption, QWidget* parent, bool ro, unsigned int letters,
                                   const bool* selectOnFocus)
    : Control(parent, QString()), maxLetters(letters) {
    readOnly = ro;
    edit = buildField(this, parent, caption, nullptr, ro, selectOnFocus);
    connect(edit, &QLineEdit::textChanged, this, &SimpleStringEdit::edited);
    connect(edit, &QLineEdit::editingFinished, this, &SimpleStringEdit::setValue);
    connect(this, &Control::ackdl, this, &SimpleStringEdit::received);
}

int SimpleStringEdit::capacity() const {
    return static_cast<int>(std::min<unsigned>(maxLetters, UC_MAX_DATA_WORDS * 4 - 1));
}

void SimpleStringEdit::edited() {
    const bool fits = edit->text().toUtf8().size() <= capacity();
    qth_setWidgetColor(edit, fits ? QColor("lightgreen") : QColor("red"), false);
}

void SimpleStringEdit::setValue() {
    const QByteArray bytes = edit->text().toUtf8();
    const int n = bytes.size();
    if (n > capacity()) return;
    std::vector<int> words;
    // The extra word makes room for the zero byte: 3 bytes fit one word, 4 bytes need two, the
    // second being 0. The capacity test above keeps the count within UC_MAX_DATA_WORDS.
    for (int k = 0; k < n / 4 + 1; ++k) words.push_back(wordOf(bytes, k));
    setSlot(QString(), 0, words.data(), static_cast<int>(words.size()));
}

void SimpleStringEdit::received(const QString&, int, int length, int* val) {
    // The limit keeps val[at / 4] within the words that arrived, and a text that fills them needs
    // no zero byte. Without a data word the limit is 0 and the field is emptied.
    const int limit = std::min<long long>(4LL * ackValues(length), maxLetters);
    QByteArray bytes;
    for (int at = 0; at < limit; ++at) {
        const char c = static_cast<char>((quint32(val[at / 4]) >> (8 * (at % 4))) & 0xFF);
        if (c == 0) break;
        bytes.append(c);
    }
    edit->setText(QString::fromUtf8(bytes));
    qth_setWidgetColor(edit, Qt::white, false);
}
