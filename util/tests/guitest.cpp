/*
 * Checks that the texts in a widget tree fit the room their widgets give them and do not run into
 * each other, and offers helpers for waiting and for saving screenshots. The fit check visits the
 * visible widgets and hands each supported one to a measuring function for its kind, which asks
 * the widget's own style for the room, adds a line to the problem list when the text needs more,
 * and records the area it takes up. Only when all areas are collected, in coordinates of the root,
 * are they compared in pairs and against the frames of the group boxes. Sizes are read from the
 * live widgets, so the tree must be shown and laid out before the check.
 */
#include "util/tests/guitest.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>
#include <QtMath>
#include <algorithm>
#include <vector>

#include "base/testkit/fakecontroller.h"
#include "base/testkit/wait.h"

namespace guitest {

namespace {

// The file for name, its folder made; empty when the folder cannot be made.
QString screenshotFile(const QString& name) {
    const QString file = screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    // The folder is taken from the whole file path because name may hold slashes: "a/b" is saved
    // as b.png in a subfolder a.
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) return QString();
    return file;
}

// A text on the screen, or an input field a text must keep off; rect in the
// coordinates of the root.
struct Shown {
    // Not owned. It also tells which entries belong to the same widget or to a parent and its
    // child; such pairs are not compared.
    QWidget* widget;
    QString text;
    QRect rect;
    // Set for input fields and for the frame of a group box. Two entries that both have it set may
    // touch.
    bool field;
};

QString nameOf(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
}

QString rectText(const QRect& r) {
    // A width of 80 and a height of 20 at (5, 10) gives "80x20+5+10".
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

QString describe(const QWidget* w, const QString& text) {
    QString shown = text;
    // Keeps a problem on one line when the text has several.
    shown.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QStringLiteral("%1 \"%2\"").arg(nameOf(w), shown);
}

QString tooNarrow(const QWidget* w, const QString& text, int need, int room) {
    return QStringLiteral("%1: text needs %2 px, has %3 px")
        .arg(describe(w, text))
        .arg(need)
        .arg(room);
}

// w must be root itself or lie below it, as mapTo requires.
QRect inRoot(const QWidget* w, const QWidget* root, const QRect& r) {
    return r.translated(w->mapTo(root, QPoint(0, 0)));
}

int textWidth(const QFontMetrics& fm, const QString& text) {
    // The mnemonic flag keeps the ampersand out of the measure: "&Save" is as wide as "Save". For
    // a text of several lines this is the width of the widest.
    return fm.size(Qt::TextShowMnemonic, text).width();
}

int iconRoom(const QIcon& icon, const QSize& size) {
    // The icon's width and a gap of 4 pixels before the text.
    return icon.isNull() ? 0 : size.width() + 4;
}

// Rebuilds the rectangle the label draws in (contents less margin and indent), measures the text
// in the label's own format and reports at most one problem: the width, or the height if the width
// fits. The recorded area is where the text lies, not the whole label, which is often larger.
void measureLabel(QLabel* label, QWidget* root, QStringList& problems, std::vector<Shown>& shown) {
    const QString text = label->text();
    // Blank labels and labels with a picture or a movie show no text, so they are not recorded for
    // the overlap check either.
    if (text.trimmed().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull() || label->movie())
        return;
    const QFontMetrics fm = label->fontMetrics();
    const int m = label->margin();
    QRect room = label->contentsRect().adjusted(m, m, -m, -m);
    int indent = label->indent();
    // A negative indent means automatic, and QLabel then indents only with a frame, by half the
    // width of an x less the margin: with an x of 7 pixels and a margin of 1 that is 7 / 2 - 1 =
    // 2. Without a frame the value stays negative and the block below is skipped.
    if (indent < 0 && label->frameWidth() > 0)
        indent = fm.horizontalAdvance(QLatin1Char('x')) / 2 - m;
    // Turns left and right around for a right-to-left layout, so that the indent comes off the
    // side the text really starts from.
    const Qt::Alignment align =
        QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    if (indent > 0) {
        if (align & Qt::AlignLeft) room.setLeft(room.left() + indent);
        if (align & Qt::AlignRight) room.setRight(room.right() - indent);
        if (align & Qt::AlignTop) room.setTop(room.top() + indent);
        if (align & Qt::AlignBottom) room.setBottom(room.bottom() - indent);
    }
    const bool rich = label->textFormat() == Qt::RichText ||
                      label->textFormat() == Qt::MarkdownText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    QSize need;
    if (rich) {
        // Laid out the way the label lays out its document.
        QTextDocument doc;
        doc.setDefaultFont(label->font());
        doc.setDocumentMargin(0);
        if (label->textFormat() == Qt::MarkdownText)
            doc.setMarkdown(text);
        else
            doc.setHtml(text);
        if (label->wordWrap()) doc.setTextWidth(room.width());
        // With word wrap the document's width exceeds the room only when something in it cannot be
        // broken; without it the ideal width is that of the longest line. Fractions are rounded up
        // so that a partly used pixel counts.
        need = QSize(qCeil(label->wordWrap() ? doc.size().width() : doc.idealWidth()),
                     qCeil(doc.size().height()));
    } else {
        int flags = Qt::TextExpandTabs;
        if (label->wordWrap()) flags |= Qt::TextWordWrap;
        // Only a label with a buddy turns an ampersand into a mnemonic; otherwise the character is
        // drawn and takes up room.
        if (label->buddy()) flags |= Qt::TextShowMnemonic;
        // The width of the room sets the line breaks, so a wrapped text that is too long shows up
        // in the height. Without wrapping, the next line measures the full width independently of
        // the room.
        need = fm.boundingRect(room, flags | int(align), text).size();
        if (!label->wordWrap()) need.setWidth(fm.size(flags, text).width());
    }
    // A rich text's measure may differ by a pixel from the label's own.
    const int slack = rich ? 1 : 0;
    if (need.width() > room.width() + slack)
        problems << tooNarrow(label, text, need.width(), room.width());
    else if (need.height() > room.height() + slack)
        problems << QStringLiteral("%1: text needs %2 px high, has %3 px")
                        .arg(describe(label, text))
                        .arg(need.height())
                        .arg(room.height());
    // Cut to the room, because what does not fit is not drawn there. The label's own alignment is
    // passed and not align, since alignedRect mirrors it for the layout direction itself; align
    // would be mirrored twice.
    const QRect at = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                         need.boundedTo(room.size()), room);
    shown.push_back({label, text, inRoot(label, root, at), false});
}

// Check boxes, radio buttons and push buttons are measured against the contents rectangle of their
// style. Other buttons have no such rectangle here, so the width of their size hint is compared
// with their real width.
void measureButton(QAbstractButton* button, QWidget* root, QStringList& problems,
                   std::vector<Shown>& shown) {
    const QString text = button->text();
    if (text.isEmpty()) return;
    QStyle* style = button->style();
    const QFontMetrics fm = button->fontMetrics();
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.text = text;
    opt.icon = button->icon();
    opt.iconSize = button->iconSize();
    const bool check = qobject_cast<QCheckBox*>(button) != nullptr;
    const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
    if (check || radio) {
        const QRect room = style->subElementRect(
            check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &opt, button);
        const QRect mark = style->subElementRect(
            check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &opt, button);
        const int need = textWidth(fm, text) + iconRoom(opt.icon, opt.iconSize);
        if (need > room.width()) problems << tooNarrow(button, text, need, room.width());
        // Only the text and its indicator are recorded, clipped to the button: a check box
        // stretched by its layout is empty to the right of its text, and a neighbour may come
        // close to that part.
        QRect at = QStyle::alignedRect(button->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter,
                                       QSize(std::min(need, room.width()), fm.height()), room);
        shown.push_back({button, text, inRoot(button, root, (at | mark) & button->rect()), false});
        return;
    }
    if (auto* push = qobject_cast<QPushButton*>(button)) {
        // The style may work out the contents from these features, so they have to match the
        // button's state.
        if (push->isFlat()) opt.features |= QStyleOptionButton::Flat;
        if (push->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
        if (push->autoDefault()) opt.features |= QStyleOptionButton::AutoDefaultButton;
        if (push->menu()) opt.features |= QStyleOptionButton::HasMenu;
        const QRect room = style->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
        int need = textWidth(fm, text) + iconRoom(opt.icon, opt.iconSize);
        // The menu arrow shares the contents rectangle with the text. With a text of 50 pixels and
        // an arrow of 12, the button needs 62.
        if (push->menu()) need += style->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, button);
        if (need > room.width()) problems << tooNarrow(button, text, need, room.width());
    } else {
        auto* tool = qobject_cast<QToolButton*>(button);
        // A button that shows just its icon keeps its text for other uses, so there is nothing to
        // measure or record.
        if (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            return;
        // The size hint already includes the icon and the padding, so it is compared with the
        // whole button and not with an inner rectangle.
        const int need = button->sizeHint().width();
        if (need > button->width()) problems << tooNarrow(button, text, need, button->width());
    }
    shown.push_back({button, text, inRoot(button, root, button->rect()), false});
}

// The room a line edit gives its text: inside its frame, its text margins and the
// two pixels it keeps on each side; it needs one pixel more than the text for the
// cursor, or it scrolls the text and shows only a part.
int fieldRoom(const QLineEdit* edit, const QRect& rect) {
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.rect = rect;
    opt.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    if (edit->isReadOnly()) opt.state |= QStyle::State_ReadOnly;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
    const QMargins margins = edit->textMargins();
    // Contents of 100 pixels with text margins of 3 on each side leave 100 - 6 - 4 = 90. A text of
    // 89 pixels just fits, since fieldNeed adds one for the cursor; one of 90 is reported.
    return contents.width() - margins.left() - margins.right() - 2 * 2;
}

int fieldNeed(const QLineEdit* edit, const QString& text) {
    return edit->fontMetrics().horizontalAdvance(text) + 1;
}

// A field's text as it is shown (a password as its dots), against the field's
// room; owner is the widget the user sees the field as (a spin box, an editable
// combo box), room the rectangle the owner gives the field.
void measureField(QWidget* owner, QLineEdit* edit, const QRect& room, QStringList& problems) {
    const QString text = edit->displayText();
    // A placeholder is not part of displayText, so a field that shows only its placeholder is not
    // measured.
    if (text.isEmpty()) return;
    const int need = fieldNeed(edit, text);
    const int has = fieldRoom(edit, room);
    if (need > has) problems << tooNarrow(owner, text, need, has);
}

// The shown text (its prefix and suffix with it) against the edit field the
// style leaves between the frame and the buttons.
void measureSpinBox(QAbstractSpinBox* spin, QStringList& problems) {
    // Searched among the direct children because QAbstractSpinBox keeps its lineEdit() protected.
    auto* edit = spin->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    if (!edit) return;
    QStyleOptionSpinBox opt;
    opt.initFrom(spin);
    opt.frame = spin->hasFrame();
    opt.buttonSymbols = spin->buttonSymbols();
    opt.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField;
    if (spin->buttonSymbols() != QAbstractSpinBox::NoButtons)
        opt.subControls |= QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    const QRect field =
        spin->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxEditField, spin);
    // Only the size of the field counts for the room, so its position in the spin box is dropped.
    // The problem names the spin box, not its inner line edit.
    measureField(spin, edit, QRect(QPoint(0, 0), field.size()), problems);
}

// The current text, and every choice unless the combo box is made to show only a
// few characters of them: a user picks each of them, and the widest is the one
// cut. One report per combo box, for its current text when that is cut, else for
// its widest choice that is.
void measureCombo(QComboBox* combo, QWidget* root, QStringList& problems,
                  std::vector<Shown>& shown) {
    const QString text = combo->currentText();
    // From here on a non-null edit means the box is measured as a line edit; a null one means its
    // label is drawn by the style in the combo box's edit field.
    QLineEdit* edit = combo->isEditable() ? combo->lineEdit() : nullptr;
    QRect room;
    if (edit) {
        room = edit->rect();
    } else {
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = false;
        opt.frame = combo->hasFrame();
        opt.currentText = text;
        opt.subControls = QStyle::SC_All;
        room = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                              QStyle::SC_ComboBoxEditField, combo);
    }
    // A non-editable combo box draws its label a pixel in from each side of the field.
    const auto need = [&](const QString& t, const QIcon& icon) {
        return edit ? fieldNeed(edit, t)
                    : combo->fontMetrics().horizontalAdvance(t) + 2 +
                          iconRoom(icon, combo->iconSize());
    };
    const int has = edit ? fieldRoom(edit, room) : room.width();
    const QString current = edit ? edit->displayText() : text;
    QString worst;
    int worstNeed = 0;
    const auto consider = [&](const QString& t, const QIcon& icon) {
        const int n = t.isEmpty() ? 0 : need(t, edit ? QIcon() : icon);
        // Keeps the widest text that does not fit: with a room of 80, texts of 70, 90 and 120
        // pixels leave the last one. worstNeed stays 0 as long as everything seen so far fits.
        if (n > has && n > worstNeed) {
            worst = t;
            worstNeed = n;
        }
    };
    consider(current, combo->itemIcon(combo->currentIndex()));
    const QComboBox::SizeAdjustPolicy policy = combo->sizeAdjustPolicy();
    const bool choicesShown =
        policy == QComboBox::AdjustToContents || policy == QComboBox::AdjustToContentsOnFirstShow;
    // The choices are looked at only when the current text fits, which keeps it to one report per
    // box.
    if (worstNeed == 0 && choicesShown)
        for (int i = 0; i < combo->count(); ++i) consider(combo->itemText(i), combo->itemIcon(i));
    if (!worst.isEmpty()) problems << tooNarrow(combo, worst, worstNeed, has);
    shown.push_back({combo, current, inRoot(combo, root, combo->rect()), false});
}

// Each visible section is measured by itself, but the header is recorded as one area with its
// titles joined by " | ", so neighbouring sections are not compared with each other.
void measureHeader(QHeaderView* header, QWidget* root, QStringList& problems,
                   std::vector<Shown>& shown) {
    QAbstractItemModel* model = header->model();
    if (!model) return;
    const bool across = header->orientation() == Qt::Horizontal;
    QString all;
    for (int section = 0; section < header->count(); ++section) {
        // A hidden or zero-sized section shows no title that could be cut.
        if (header->isSectionHidden(section) || header->sectionSize(section) <= 0) continue;
        const QString text = model->headerData(section, header->orientation()).toString();
        if (text.isEmpty()) continue;
        const QVariant font = model->headerData(section, header->orientation(), Qt::FontRole);
        // The model may give a section its own font, for instance a bold one, which makes the same
        // title wider.
        const QFontMetrics fm(font.isValid() ? qvariant_cast<QFont>(font) : header->font());
        QStyleOptionHeader opt;
        opt.initFrom(header);
        opt.orientation = header->orientation();
        opt.section = section;
        opt.text = text;
        opt.textAlignment = header->defaultAlignment();
        opt.rect = across ? QRect(0, 0, header->sectionSize(section), header->height())
                          : QRect(0, 0, header->width(), header->sectionSize(section));
        // The sort arrow can take room from the label, so it is set for the one section that shows
        // it. Ascending order maps to SortDown, as in QHeaderView itself.
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section)
            opt.sortIndicator = header->sortIndicatorOrder() == Qt::AscendingOrder
                                    ? QStyleOptionHeader::SortDown
                                    : QStyleOptionHeader::SortUp;
        const QIcon icon = qvariant_cast<QIcon>(
            model->headerData(section, header->orientation(), Qt::DecorationRole));
        const QRect room = header->style()->subElementRect(QStyle::SE_HeaderLabel, &opt, header);
        int need = fm.horizontalAdvance(text);
        if (!icon.isNull())
            need += header->style()->pixelMetric(QStyle::PM_SmallIconSize, &opt, header) + 2;
        if (need > room.width()) problems << tooNarrow(header, text, need, room.width());
        all += (all.isEmpty() ? QString() : QStringLiteral(" | ")) + text;
    }
    if (!all.isEmpty()) shown.push_back({header, all, inRoot(header, root, header->rect()), false});
}

// The title as its own text; the room inside the frame, below the title, where
// the texts of the box's descendants must stay.
QRect measureGroupBox(QGroupBox* box, QWidget* root, QStringList& problems,
                      std::vector<Shown>& shown) {
    QStyleOptionGroupBox opt;
    opt.initFrom(box);
    opt.text = box->title();
    opt.lineWidth = 1;
    opt.midLineWidth = 0;
    opt.textAlignment = box->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame;
    if (!opt.text.isEmpty()) opt.subControls |= QStyle::SC_GroupBoxLabel;
    if (box->isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (box->isFlat()) opt.features |= QStyleOptionFrame::Flat;
    QStyle* style = box->style();
    const QRect frame =
        style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxFrame, box);
    // One pixel for the frame line and kFrameGap inside it. If the gap were 2, a frame from 0 to
    // 99 would leave 3 to 96.
    QRect inside = frame.adjusted(1 + kFrameGap, 1 + kFrameGap, -1 - kFrameGap, -1 - kFrameGap);
    // A flat box draws no lines at its sides or bottom, so its texts may use the full width down
    // to the lower edge; only the top limit stays.
    if (box->isFlat())
        inside = QRect(QPoint(box->rect().left(), inside.top()), box->rect().bottomRight());
    // Texts beside the box keep off its frame as they keep off an input field.
    shown.push_back({box, opt.text, inRoot(box, root, frame), true});
    if (!opt.text.isEmpty()) {
        QRect title =
            style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
        // The check box belongs to the title, so both together are the area that other texts must
        // keep off.
        if (box->isCheckable())
            title |=
                style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxCheckBox, box);
        // The title is drawn from the start of its rectangle, unclipped: only the
        // edge of the box cuts it.
        const QRect label =
            style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
        const int need = textWidth(box->fontMetrics(), opt.text);
        // right() is the last pixel inside the rectangle, hence the 1: in a box 100 wide with the
        // label starting at 8, the room is 99 + 1 - 8 = 92.
        const int room = box->rect().right() + 1 - label.left();
        if (need > room) problems << tooNarrow(box, opt.text, need, room);
        shown.push_back({box, opt.text, inRoot(box, root, title), false});
        // The title may reach lower than the frame's upper line, so the lower of the two limits
        // counts.
        inside.setTop(std::max(inside.top(), title.bottom() + 1 + kFrameGap));
    }
    return inRoot(box, root, inside);
}

// The line edit inside a combo box or spin box is not a field of its own: its owner is measured
// and recorded, and counting both would report the same text twice. A combo box is no field here
// either, as it is recorded as a text.
bool isField(QWidget* w) {
    QWidget* up = w->parentWidget();
    if (qobject_cast<QLineEdit*>(w))
        return !(up && (qobject_cast<QComboBox*>(up) || qobject_cast<QAbstractSpinBox*>(up)));
    return qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QTextEdit*>(w) ||
           qobject_cast<QPlainTextEdit*>(w);
}

// Pixels between the two ranges of a and b along one axis, negative when they overlap.
int apart(int aFirst, int aLast, int bFirst, int bLast) {
    // The ends are inclusive, hence the 1: 0..9 and 12..20 are 2 apart, 0..9 and 10..19 are 0
    // apart, and 0..9 and 5..14 give -5.
    return std::max(bFirst - aLast, aFirst - bLast) - 1;
}

bool tooClose(const QRect& a, const QRect& b, int textGap) {
    // The gap is asked for only from side to side. From top to bottom the areas must share a pixel
    // row, so texts on lines directly below each other are not reported. With a textGap of 0 only
    // real overlaps count.
    return apart(a.left(), a.right(), b.left(), b.right()) < textGap &&
           apart(a.top(), a.bottom(), b.top(), b.bottom()) < 0;
}

bool related(const QWidget* a, const QWidget* b) {
    // A container covers its children by nature, so such pairs say nothing about the layout.
    // Siblings are not related in this sense and are compared.
    return a == b || a->isAncestorOf(b) || b->isAncestorOf(a);
}

}  // namespace

QStringList textFitProblems(QWidget* root, int textGap) {
    QStringList problems;
    std::vector<Shown> shown;
    std::vector<std::pair<QGroupBox*, QRect>> boxes;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren returns descendants only, and root may itself be a label or a button.
    widgets.prepend(root);
    for (QWidget* w : qAsConst(widgets)) {
        // isVisible is also false below a hidden parent, so pages that are not shown are left out,
        // and a root that is not shown gives no problems at all. isAncestorOf is false across
        // windows, which drops dialogs that are children of root but have their own coordinates.
        if (!w->isVisible() || (w != root && !root->isAncestorOf(w))) continue;
        if (auto* label = qobject_cast<QLabel*>(w))
            measureLabel(label, root, problems, shown);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            measureButton(button, root, problems, shown);
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            measureCombo(combo, root, problems, shown);
        else if (auto* header = qobject_cast<QHeaderView*>(w))
            measureHeader(header, root, problems, shown);
        else if (auto* box = qobject_cast<QGroupBox*>(w))
            boxes.emplace_back(box, measureGroupBox(box, root, problems, shown));
        else if (isField(w)) {
            auto* edit = qobject_cast<QLineEdit*>(w);
            if (edit) measureField(edit, edit, edit->rect(), problems);
            auto* spin = qobject_cast<QAbstractSpinBox*>(w);
            if (spin) measureSpinBox(spin, problems);
            // A text edit matches neither cast: its content is not measured, and it is recorded
            // with an empty text as an area others must keep off.
            const QString text = edit ? edit->displayText() : spin ? spin->text() : QString();
            shown.push_back({w, text, inRoot(w, root, w->rect()), true});
        }
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        const Shown& a = shown[i];
        // Starting at i + 1 visits each pair once and never compares an entry with itself.
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const Shown& b = shown[j];
            // The headers of one table meet at its corner.
            const bool headers =
                qobject_cast<QHeaderView*>(a.widget) && qobject_cast<QHeaderView*>(b.widget);
            if ((a.field && b.field) || headers || related(a.widget, b.widget) ||
                !tooClose(a.rect, b.rect, textGap))
                continue;
            // Areas that share a pixel "overlap"; "touch" also covers a gap that is there but
            // smaller than textGap.
            problems << QStringLiteral("%1 at %2 and %3 at %4 %5")
                            .arg(describe(a.widget, a.text), rectText(a.rect),
                                 describe(b.widget, b.text), rectText(b.rect),
                                 a.rect.intersects(b.rect) ? QStringLiteral("overlap")
                                                           : QStringLiteral("touch"));
        }
    }
    // Checked after the walk, because the descendants of a box are recorded later than the box.
    // The whole area must lie inside, and as the frames of nested boxes are recorded too, they are
    // held to the same limit.
    for (const auto& [box, inside] : boxes)
        for (const Shown& s : shown)
            if (s.widget != box && box->isAncestorOf(s.widget) && !inside.contains(s.rect))
                problems << QStringLiteral("%1 at %2 reaches into the frame of %3, inside %4")
                                .arg(describe(s.widget, s.text), rectText(s.rect),
                                     describe(box, box->title()), rectText(inside));
    return problems;
}

bool waitUntil(const std::function<bool()>& cond, int ms) {
    // qWait also delivers deferred deletes, which a bare processEvents leaves queued.
    return testkit::waitUntil(cond, ms, [] { QTest::qWait(1); });
}

bool waitForTelegram(testkit::FakeController& fake,
                     const std::function<bool(const UcTelegram&)>& match, int ms) {
    // One match is enough; further ones neither delay the wait nor make it fail.
    return waitUntil([&] { return fake.countMatching(match) > 0; }, ms);
}

bool saveScreenshot(QWidget* widget, const QString& name) {
    // grab() renders the widget itself, so windows lying over it on the screen do not show in the
    // picture.
    return saveScreenshot(widget->grab().toImage(), name);
}

bool saveScreenshot(const QImage& image, const QString& name) {
    const QString file = screenshotFile(name);
    // False both when the folder could not be made and when the image could not be written; with
    // an empty name the save is not tried.
    return !file.isEmpty() && image.save(file);
}

}  // namespace guitest
