/*
 * Turns tick positions and text boxes into opaque patches that cannot collide, then paints the
 * ones that found room. All placement goes through place(), which tests a patch against the
 * caller's list of taken rectangles and adds it on success, so whoever is placed first wins. Fixed
 * texts therefore have to be added before layoutAxis() runs with the same list. layoutAxis() takes
 * its step from stride() and leaves its result in each label's shown flag, which paint() obeys.
 */
#include "display/views/ticklabels.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ticklabels {

namespace {

// The tick's number of steps from zero.
double stepsFromZero(const Tick& t, double step) {
    // Rounding removes the floating-point error of the division, so that counted() can compare
    // exactly: 0.3 / 0.1 comes out just below 3. Without a positive step each tick counts as zero
    // steps.
    return step > 0 ? std::round(t.value / step) : 0;
}

// Whether n steps from zero is every-th tick counted from phase.
bool counted(double n, long long every, long long phase) {
    // Whole numbers in doubles give an exact remainder. A negative n is fine: -10 with every 5
    // leaves -0.0, which equals 0.
    const double r = std::fmod(n - double(phase), double(every));
    return r == 0;
}

int extentOf(const Label& l, bool vertical) {
    return vertical ? l.box.height() : l.box.width();
}

}  // namespace

QRect patch(const QRect& textBox, const QRect& area) {
    QRect p = textBox.adjusted(-kPad, -kPad, kPad, kPad);
    // QRect::right() is the last pixel inside, hence the + 1: in an area from 0 to 99 a patch 24
    // wide starts at 76 at most. The outer max wins when the patch is wider than the area, which
    // then keeps its left edge.
    p.moveLeft(std::max(area.left(), std::min(p.left(), area.right() + 1 - p.width())));
    p.moveTop(std::max(area.top(), std::min(p.top(), area.bottom() + 1 - p.height())));
    return p;
}

Tick tick(double value, int at, bool line, const QString& text, const QRect& textBox,
          const QRect& area) {
    Tick t;
    t.value = value;
    t.at = at;
    t.line = line;
    t.label.text = text;
    t.label.box = patch(textBox, area);
    return t;
}

void addFixed(Layout& layout, const QString& text, const QRect& textBox, const QRect& area,
              QVector<QRect>& taken) {
    Label l{text, patch(textBox, area)};
    // Placed before it is stored, so that the copy in the layout carries the shown flag.
    place(l, area, taken);
    layout.fixed.push_back(l);
}

int stride(const QVector<Tick>& ticks, double step, double spacing, bool vertical) {
    if (!(spacing > 0) || !(step > 0)) return 1;
    // 1, 2, 5, 10, 20, 50 ...; at a billion no two ticks ever get a label.
    static const int mantissa[] = {1, 2, 5};
    for (long long decade = 1; decade <= 100000000; decade *= 10) {
        for (int m : mantissa) {
            const long long every = m * decade;
            bool fits = true;
            const Tick* last = nullptr;
            double lastN = 0;
            for (const Tick& t : ticks) {
                if (!t.line) continue;
                const double n = stepsFromZero(t, step);
                if (!counted(n, every, 0)) continue;
                if (last) {
                    // Half of each patch lies between the two centres. With patches 30 wide and
                    // ticks 20 apart, 32 pixels are needed: one step gives 20 and fails, two give
                    // 40, so the stride is 2.
                    const double half =
                        (extentOf(last->label, vertical) + extentOf(t.label, vertical)) / 2.0;
                    // Patches centred d pixels apart leave about d - half free
                    // pixels, one either way by rounding; one more keeps it out.
                    if (std::fabs(n - lastN) * spacing < half + kGap + 1) {
                        fits = false;
                        break;
                    }
                }
                last = &t;
                lastN = n;
            }
            if (fits) return int(every);
        }
    }
    return 1000000000;
}

void keepNearTicks(QVector<Tick>& ticks, double spacing, bool vertical) {
    // One pixel more for the rounding of the centre.
    const double most = std::fabs(spacing) / 2 + 1;
    for (Tick& t : ticks) {
        const QPoint c = t.label.box.center();
        // An empty text is enough to drop the label, as place() refuses it.
        if (std::fabs((vertical ? c.y() : c.x()) - t.at) > most) t.label.text.clear();
    }
}

bool place(Label& label, const QRect& area, QVector<QRect>& taken) {
    label.shown = false;
    if (label.text.isEmpty() || !area.contains(label.box)) return false;
    // Growing the box by the gap makes too close count as overlapping: a box ending at pixel 10
    // rejects one starting at 11 and accepts one starting at 12.
    for (const QRect& t : taken)
        if (label.box.adjusted(-kGap, -kGap, kGap, kGap).intersects(t)) return false;
    taken.push_back(label.box);
    label.shown = true;
    return true;
}

void layoutAxis(QVector<Tick>& ticks, double step, double spacing, bool vertical, const QRect& area,
                QVector<QRect>& taken) {
    const long long every = stride(ticks, step, spacing, vertical);
    // Shows the labels of the ticks counted from phase, placed among a copy of
    // taken; the number shown and the room they leave.
    auto trial = [&](long long phase, QVector<QRect>& room) {
        // Each trial starts from the same taken list and resets all shown flags, so trials do not
        // disturb each other and the last one run decides what is shown.
        room = taken;
        int shown = 0;
        for (Tick& t : ticks) {
            t.label.shown = false;
            if (t.line && counted(stepsFromZero(t, step), every, phase))
                shown += place(t.label, area, room);
        }
        return shown;
    };
    QVector<QRect> room;
    if (trial(0, room) == 0 && every > 1) {
        // The phases the ticks have, each tried once.
        long long best = 0;
        int most = 0;
        QVector<long long> tried{0};
        for (const Tick& t : ticks) {
            if (!t.line) continue;
            double r = std::fmod(stepsFromZero(t, step), double(every));
            // fmod keeps the sign of n; shifted into 0 to every - 1, -3 with every 5 becomes phase
            // 2, the same group as 2 and 7.
            if (r < 0) r += double(every);
            const long long phase = static_cast<long long>(r);
            if (tried.contains(phase)) continue;
            tried.push_back(phase);
            QVector<QRect> other;
            const int shown = trial(phase, other);
            if (shown > most) {
                most = shown;
                best = phase;
            }
        }
        // Run again because the flags still hold the last phase tried. On a tie the phase met
        // first stays, and if none showed a label this is phase 0 again.
        trial(best, room);
    }
    taken = room;
}

void paint(QPainter& painter, const Label& label, const QColor& background) {
    if (!label.shown) return;
    painter.fillRect(label.box, background);
    painter.drawText(label.box, Qt::AlignCenter, label.text);
}

void paint(QPainter& painter, const Layout& layout, const QColor& background) {
    for (const Label& l : layout.fixed) paint(painter, l, background);
    for (const QVector<Tick>* axis : {&layout.x, &layout.y})
        for (const Tick& t : *axis) paint(painter, t.label, background);
}

}  // namespace ticklabels
