/*
 * Picks the picture whose table value is nearest to the server's value and turns the wheel over
 * the label into new values. The control watches the label through an event filter; a wheel step
 * only sends, and the picture follows when ackd brings a value to srvVal(). addSymbol() calls
 * srvVal() as well, so the picture stays right while the table grows.
 */
#include "client/controls/symbolic.h"

#include <QEvent>
#include <QLabel>
#include <QWheelEvent>
#include <cstdlib>

namespace {
#include "client/controls/images/smiley1.xpm"
#include "client/controls/images/smiley2.xpm"
#include "client/controls/images/smiley3.xpm"
#include "client/controls/images/smiley4.xpm"
#include "client/controls/images/smiley5.xpm"
#include "client/controls/images/smiley6.xpm"
#include "client/controls/images/smiley7.xpm"
}  // namespace

const char* const* const _smileys[7] = {smiley1_xpm, smiley2_xpm, smiley3_xpm, smiley4_xpm,
                                        smiley5_xpm, smiley6_xpm, smiley7_xpm};

Symbolic::Symbolic(QWidget* parent) : Control(parent, QString()) {
    label = new QLabel(parent);
    widget = label;
    label->installEventFilter(this);
    connect(this, &Control::ackd, this, &Symbolic::srvVal);
}

void Symbolic::addSymbol(int v, const QPixmap& pixmap) {
    QPixmap picture = pixmap;
    // The count is taken before the insert and includes symbols with their own picture: after
    // three of them a null pixmap gets the fourth smiley.
    if (pixmap.isNull() && symbols.size() < 7) picture = QPixmap(_smileys[symbols.size()]);
    symbols.insert(v, picture);
    srvVal(value);
}

void Symbolic::srvVal(int v) {
    if (symbols.isEmpty()) return;
    auto best = symbols.cbegin();
    long long bestDistance = -1;
    // Ascending order: of two at the same distance the smaller table value stays.
    for (auto it = symbols.cbegin(); it != symbols.cend(); ++it) {
        const long long d = std::llabs(static_cast<long long>(v) - it.key());
        // With table values 0 and 10, a value of 5 is 5 away from both and shows the picture of 0.
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = it;
        }
    }
    label->setPixmap(best.value());
}

bool Symbolic::eventFilter(QObject* watched, QEvent* event) {
    if (watched != label || event->type() != QEvent::Wheel) return false;
    const auto* wheel = static_cast<QWheelEvent*>(event);
    const QPoint angle = wheel->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    int step = wheel->modifiers() & Qt::ControlModifier ? 10 : 1;
    if (delta <= 0) step = -step;
    if (wheel->modifiers() & Qt::ShiftModifier) step *= 10;
    // The unsigned sum wraps round at the ends of the int range, where a signed one would be
    // undefined.
    setSlot(static_cast<int>(static_cast<unsigned>(value) + static_cast<unsigned>(step)));
    return true;
}
