#pragma once
// The tick labels of the plots, laid out once for every axis: which ticks carry
// their label, and the patch each label paints. A label sits on an opaque patch
// of the background, a little larger than its text, so that neither grid dots
// nor curves touch its digits (a dot left of a number reads as a minus sign)
// and no digit touches the widget's edge; patches stay inside the widget and a
// gap apart. Where the ticks lie closer than the labels are wide, only every
// second, fifth, tenth ... tick is labelled, the multiples of a rounder step.
// The plots paint exactly the patches computed here, over their data, and their
// tests measure the same rectangles.

#include <QColor>
#include <QRect>
#include <QString>
#include <QVector>

#include "display/plotdeck_export.h"

class QPainter;

namespace ticklabels {

// Pixels between a label's text and the rim of its patch.
constexpr int kPad = 2;
// Free pixels at least between two patches, side by side or one above the
// other; with the pads the texts stand 2 * kPad + kGap pixels apart, about the
// width of a blank.
constexpr int kGap = 1;

struct Label {
    QString text;
    QRect box;  // the patch, text centred inside
    bool shown = false;
};

// One tick of an axis: its value (a multiple of the tick step), its column (on
// an x axis) or row (on a y axis), whether its grid line is drawn (a tick whose
// label would land on the axis's unit text or in the strip of the other axis
// has neither line nor label) and its label.
struct Tick {
    double value = 0;
    int at = 0;
    bool line = true;
    Label label;
};

// The patch of a text whose box (text only) a plot placed: kPad larger on every
// side and moved inside area, keeping its size, as far as it fits.
PLOTDECK_EXPORT QRect patch(const QRect& textBox, const QRect& area);

// Every how-many-th tick of an axis carries its label when ticks lie spacing
// pixels apart: the smallest of 1, 2, 5, 10, 20, 50 ... for which each two
// neighbouring labelled ticks (of those with a line, at the multiples of that
// many steps) lie far enough apart for their patches, centred on them, to keep
// kGap free pixels between them. vertical tells whether the axis runs up the
// widget (the patches' heights count then, else their widths).
PLOTDECK_EXPORT int stride(const QVector<Tick>& ticks, double step, double spacing, bool vertical);

// A tick whose label text the plot placed in textBox, with its patch as patch()
// makes it.
PLOTDECK_EXPORT Tick tick(double value, int at, bool line, const QString& text,
                          const QRect& textBox, const QRect& area);

// A label is shown when it has a text and its patch lies inside area and keeps
// kGap free pixels to every rectangle of taken; it is then added to taken.
PLOTDECK_EXPORT bool place(Label& label, const QRect& area, QVector<QRect>& taken);

// Drops the text of every tick whose patch was moved (to stay inside its
// area) so far that its centre lies more than half a tick spacing from the
// tick: such a number would name its neighbour's place.
PLOTDECK_EXPORT void keepNearTicks(QVector<Tick>& ticks, double spacing, bool vertical);

// Shows the labels of one axis: those of every stride-th tick, counted from the
// tick at zero so that the labelled values are multiples of stride steps, that
// place() takes, in order; ticks without a line are passed over. Only when not
// one of them finds room (a squeezed widget, where the unit text takes the only
// multiple in sight) is the count started at the tick that shows the most.
PLOTDECK_EXPORT void layoutAxis(QVector<Tick>& ticks, double step, double spacing, bool vertical,
                                const QRect& area, QVector<QRect>& taken);

// Paints a shown label: its patch filled with the background, the text centred
// in the painter's pen and font.
PLOTDECK_EXPORT void paint(QPainter& painter, const Label& label, const QColor& background);

// The texts of a plot's grid, shown or not: those placed before the ticks (the
// unit texts, the polar plot's spoke labels), the ticks along the bottom edge
// and those up the widget (the polar plot's rings).
struct Layout {
    QVector<Label> fixed;
    QVector<Tick> x;
    QVector<Tick> y;
    void clear() { *this = Layout(); }
};

// Places a text the ticks yield to (a unit text, a spoke label) as place() does, and
// keeps it among the layout's fixed texts, shown or not.
PLOTDECK_EXPORT void addFixed(Layout& layout, const QString& text, const QRect& textBox,
                              const QRect& area, QVector<QRect>& taken);

// Paints every shown label of the layout as paint() does.
PLOTDECK_EXPORT void paint(QPainter& painter, const Layout& layout, const QColor& background);

}  // namespace ticklabels
