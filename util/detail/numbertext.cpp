#include "util/detail/numbertext.h"

#include <QStringList>
#include <cmath>

#include "base/algo.h"
#include "util/qthelpers.h"

namespace numbertext {

QString format(double number, char prefix, int digits, const QString& unit) {
    const double seconds = algoGetPrefixFactor(prefix) * number;
    if (unit == QLatin1String("s") && seconds >= 60) {
        const double h = std::trunc(seconds / 3600);
        const double m = std::trunc((seconds - 3600 * h) / 60);
        const double s = std::trunc(seconds - 3600 * h - 60 * m);
        return QStringLiteral("%1:%2:%3 h")
            .arg(h, 2, 'f', 0, QLatin1Char('0'))
            .arg(m, 2, 'f', 0, QLatin1Char('0'))
            .arg(s, 2, 'f', 0, QLatin1Char('0'));
    }
    return QStringLiteral("%1 %2%3").arg(QString::number(number, 'g', digits),
                                         algoGetPrintablePrefix(prefix), unit);
}

Reading parse(const QString& input, const QString& unitText, char defaultPrefix) {
    Reading r;
    QString t = input.simplified();
    QString u = unitText.trimmed().toLower();
    bool unitSeen = false;
    if (!u.isEmpty() && t.toLower().endsWith(u)) {
        t.chop(u.size());
        unitSeen = true;
        r.incomplete = false;
    } else if (u == QLatin1String("s") && t.toLower().endsWith(QLatin1Char('h'))) {
        r.timeEntry = true;
        r.incomplete = false;
        t.chop(1);
        t.remove(QLatin1Char(' '));
        const QStringList parts = t.split(QLatin1Char(':'));
        if (parts.size() != 3) return r;
        bool okH = false, okM = false, okS = false;
        const int h = parts[0].toInt(&okH, 10);
        const int m = parts[1].toInt(&okM, 10);
        const int s = parts[2].toInt(&okS, 10);
        r.number = 3600.0 * h + 60.0 * m + s;
        r.valid = okH && okM && okS;
        return r;
    } else {
        while (u.size() >= 2) {
            u.chop(1);
            if (t.toLower().endsWith(u)) {
                t.chop(u.size());
                unitSeen = true;
                break;
            }
        }
    }
    char prefix = unitSeen ? ' ' : defaultPrefix;
    if (t.size() >= 2) {
        const QChar c = t.at(t.size() - 1);
        if (c.unicode() <= 0xFF) {
            const char letter = static_cast<char>(c.unicode());
            if (algoGetPrefixFactor(letter) != 0) {
                prefix = letter;
                t.chop(1);
            }
        }
    }
    r.prefix = prefix;
    t.remove(QLatin1Char(' '));
    r.number = t.toDouble(&r.valid) * algoGetPrefixFactor(prefix);
    return r;
}

}  // namespace numbertext
