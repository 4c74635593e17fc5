#pragma once
// The GUI test kit: a deadline wait that keeps the Qt event loop running, and the
// screenshots a reviewer looks at. A test program gets it from guitest_module() in
// its CMakeLists.txt, which also names the program's screenshot folder; call it
// from the GUI thread once the test application exists (guitestapp makes it).

#include <QString>
#include <QStringList>
#include <functional>

class QImage;
class QWidget;
struct UcTelegram;

namespace testkit {
class FakeController;
}

namespace guitest {

// Runs the event loop until cond holds or ms have passed; the result of the last
// poll, so a condition that comes true at the deadline still counts.
bool waitUntil(const std::function<bool()>& cond, int ms = 5000);

// Waits the same way until the fake controller has taken a telegram that matches.
// The fake's own waits block the GUI thread, and nothing the window does from its
// events (a link reported up, a timer, a queued signal) would happen meanwhile.
bool waitForTelegram(testkit::FakeController& fake,
                     const std::function<bool(const UcTelegram&)>& match, int ms = 20000);

// <build>/screenshots/<module>, the module given to guitest_module() for this
// test program.
QString screenshotDir();

// Writes what widget shows as <screenshotDir>/<name>.png; name may hold a
// subfolder ("demo/frame"). True when the file was written.
bool saveScreenshot(QWidget* widget, const QString& name);
// The same for a picture a test composed itself (several widgets side by side).
bool saveScreenshot(const QImage& image, const QString& name);

// What a user would see wrong with the texts of the shown tree under root, one line
// each; empty when every text fits. Looks at every visible label, button, check
// box, radio button, group box title, combo box (its current text, chosen or
// edited, and each of its choices unless it is made to show only a few characters
// of them), field (a line edit's text, read-only or not, and a spin box's text as
// it shows it, prefix and suffix included) and header section: a text wider than
// the room its widget gives it (a field's room lies inside its frame, its margins
// and a spin box's buttons), two texts (or a text and an input field or the frame
// of another box) closer than kTextGap side by side or overlapping one above the
// other, and a text closer than kFrameGap to the frame of the box around it. A
// widget is never paired with its own descendants; rich text and picture labels
// are measured as their labels lay them out. Mind that an editable combo box's size
// hint leaves its choices out, and a line edit's ignores its text.
//
// Pixels that must lie between two texts side by side (the spacing of 5 our
// widgets' rows use, a little below a style's usual 6), and between a text and
// the frame around it. One above the other, texts may meet: a line's height
// holds the room below its letters.
constexpr int kTextGap = 5;
constexpr int kFrameGap = 2;
// textGap: the pixels two texts side by side need, more than kTextGap where texts
// stand in columns that must not read as one phrase.
QStringList textFitProblems(QWidget* root, int textGap = kTextGap);

}  // namespace guitest
