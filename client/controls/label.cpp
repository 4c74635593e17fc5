/*
 * Each value arriving by ackd is turned into a text or picture by the display mode fixed at
 * construction, and the resulting label text is then logged if a log is open. Named secondaries
 * arriving by ackdx control visibility and the degree handling. The caption doubles as the entry
 * list in Enum mode, so replacing it replaces the entries too.
 */
#include "client/controls/label.h"

#include <QDateTime>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <algorithm>

#include "client/controls/panellog.h"

namespace {

// Unit code of millidegrees: the "deg" block with the milli prefix.
constexpr int kMillidegrees = 2431;

// Decimals past what a double holds are zeros; a panel's huge accuracy would only
// make a text of that many characters (two thousand million do not fit in memory).
constexpr int kMaxDecimals = 99;

// The position in the table plus one is the Label::Display value, so the names must stay in the
// order of that enum. The comparison is case-sensitive: "hex" gives the caption alone.
int displayOf(const QString& text) {
    static const char* const names[] = {"Decimal", "Hex", "Float", "Enum", "Graph"};
    for (int i = 0; i < 5; ++i)
        if (text == QLatin1String(names[i])) return i + 1;
    return Label::CaptionOnly;
}

}  // namespace

QString formatText(const QString& caption, const QString& unit, const QString& valueText) {
    if (valueText.isEmpty()) return caption;
    if (caption.contains(QLatin1String("%1"))) {
        QString text = caption;
        return text.replace(QLatin1String("%1"), valueText);
    }
    if (caption.isEmpty()) return valueText + unit;
    return caption + QLatin1String(": ") + valueText + unit;
}

Label::Label(QString c, QWidget* parent, bool richText, const QString& u, const QString& d,
             double s, int minimumWidth, bool deg, const QString& logFile)
    : Control(parent, QString()),
      caption(std::move(c)),
      unit(u),
      scale(s),
      display(displayOf(d)),
      degreeHandling(deg),
      logName(logFile) {
    label = new QLabel(QString(), parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(false);
    if (richText) label->setTextFormat(Qt::RichText);
    if (minimumWidth > 0) label->setMinimumWidth(minimumWidth);
    widget = label;
    connect(this, &Control::ackd, this, &Label::change);
    connect(this, &Control::ackdx, this, &Label::special);
    // Stays on screen until the first value arrives; opened only afterwards, the log
    // never records it.
    change(-9999);

    // A missing path or a file that cannot be opened leaves log null; the label then works without
    // logging.
    const QString path = panelLogPath(logName, "Label");
    if (path.isEmpty()) return;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::Append | QIODevice::Text)) return;
    file->write("Created on: ");
    file->write(
        QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")).toLatin1());
    file->write("\n\n");
    file->flush();
    log = std::move(file);
}

Label::~Label() {
    if (log) {
        log->flush();
        log->close();
    }
}

void Label::change(int val) {
    switch (display) {
        case Decimal:
            label->setText(formatText(caption, unit, QString::number(val)));
            break;
        case Hex:
            // The 64-bit sign extension: -1 reads as sixteen f digits.
            label->setText(formatText(
                caption, unit,
                QStringLiteral("0x%1").arg(quint64(qint64(val)), 4, 16, QLatin1Char('0'))));
            break;
        case Float: {
            // A scale of 0 would show every value as infinity or "nan".
            double divisor = scale == 0 ? 1.0 : scale;
            int decimals = std::min(accuracy, kMaxDecimals);
            // Millidegrees are shown as degrees with one more decimal. With scale 1 and accuracy
            // 4, 12345 reads "12.34500". Both the switch and the unit code must be set for this.
            if (degreeHandling && unitForDegrees == kMillidegrees) {
                divisor *= 1000;
                ++decimals;
            }
            label->setText(
                formatText(caption, unit, QString::number(val / divisor, 'f', decimals)));
            break;
        }
        case Enum:
            label->setText(enumText(val));
            break;
        case Graph:
            // A value without a picture yields a null pixmap, which empties the label.
            label->setPixmap(pictures.value(val));
            break;
        default:
            label->setText(caption);
            break;
    }
    writeLog();
}

// Splits a caption such as "Mode!Off=0:On=1" into the prefix "Mode" and its entries; value 1 then
// reads "Mode: On". Without "!" the whole caption is the list, so "Off:On:Auto" shows "Auto" for
// 2. Positions count every entry, with or without "=". No match shows "?", and of several matches
// the last one wins.
QString Label::enumText(int val) {
    const QStringList halves = caption.split(QLatin1Char('!'));
    QString prefix;
    QString list = caption;
    if (halves.size() >= 2) {
        prefix = halves.at(0);
        list = halves.at(1);
    }
    const QStringList entries = list.split(QLatin1Char(':'));
    QString shown = QStringLiteral("?");
    const QFontMetrics metrics(label->font());
    int widest = 0;
    for (int pos = 0; pos < entries.size(); ++pos) {
        const QStringList parts = entries.at(pos).split(QLatin1Char('='));
        const QString name = parts.at(0);
        // An entry without "=" stands for its position; an unreadable number reads 0.
        const bool matches = parts.size() >= 2 ? val == parts.at(1).toInt(nullptr, 10) : val == pos;
        if (matches) shown = name;
        // Every entry is measured with its prefix, not just the one shown, so the fixed width
        // below stays the same as the value changes. Measuring on each call also picks up a
        // changed caption or font.
        widest = std::max(widest, metrics.horizontalAdvance(formatText(prefix, QString(), name)));
    }
    label->setFixedWidth(widest + 2);
    return formatText(prefix, QString(), shown);
}

void Label::writeLog() {
    if (!log) return;
    const QString line = QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz; ")) +
                         label->text() + QLatin1Char('\n');
    log->write(line.toLatin1());
    // Flushed line by line, so the file is current while the panel is still open.
    log->flush();
}

void Label::setCaption(QString c) {
    caption = std::move(c);
    // Redraws with the value held by the base class, which also adds a line to an open log.
    change(value);
}

void Label::special(const QString& n, int val) {
    if (n == QLatin1String("Show"))
        label->setVisible(val != 0);
    else if (n == QLatin1String("UnitForDeg"))
        unitForDegrees = val;
    else if (n == QLatin1String("EnableSpecialDegHandling"))
        degreeHandling = val != 0;
}

void Label::setAlignment(const QString& spec) {
    const QString s = spec.toLower();
    Qt::Alignment a;
    if (s.contains(QLatin1String("left"))) a |= Qt::AlignLeft;
    if (s.contains(QLatin1String("right"))) a |= Qt::AlignRight;
    if (s.contains(QLatin1String("hcenter"))) a |= Qt::AlignHCenter;
    if (s.contains(QLatin1String("top"))) a |= Qt::AlignTop;
    if (s.contains(QLatin1String("bottom"))) a |= Qt::AlignBottom;
    if (s.contains(QLatin1String("vcenter"))) a |= Qt::AlignVCenter;
    // Looks for "center" standing by itself: the matches inside "hcenter" and "vcenter" are passed
    // over, as they set one direction only. In "HCenter Top" the match follows an "h", so the
    // result stays horizontally centred at the top.
    for (int at = s.indexOf(QLatin1String("center")); at >= 0;
         at = s.indexOf(QLatin1String("center"), at + 1)) {
        const QChar before = at > 0 ? s.at(at - 1) : QChar();
        if (before != QLatin1Char('h') && before != QLatin1Char('v')) a |= Qt::AlignCenter;
    }
    // A direction not named is centred here, so "Left" alone becomes left and vertically centred.
    if (!(a & Qt::AlignHorizontal_Mask)) a |= Qt::AlignHCenter;
    if (!(a & Qt::AlignVertical_Mask)) a |= Qt::AlignVCenter;
    label->setAlignment(a);
}

void Label::setPixmap(const QPixmap& pixmap, int val) {
    if (pixmap.isNull()) return;
    // This happens in any display mode, though only Graph looks pictures up later. A second
    // picture for the same value replaces the first.
    if (val == 0) label->setPixmap(pixmap);
    pictures.insert(val, pixmap);
}
