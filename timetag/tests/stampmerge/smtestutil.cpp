/*
 * Runs window tests in a scratch home and answers their message boxes. The `Session` constructor
 * redirects the environment and the settings path first, so it must exist before the window is
 * made. From then on each box is recorded and answered, also while `open()` waits for the search
 * to end.
 */
#include "timetag/tests/stampmerge/smtestutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>

#include "util/tests/guitest.h"

namespace smtest {

void expectShownWhole(QWidget* widget, const QString& name) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_TRUE(guitest::saveScreenshot(widget, name));
    const QStringList problems = guitest::textFitProblems(widget);
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join('\n'));
}

Session::Session() {
    _oldHome = qgetenv("HOME");
    _oldConfig = qgetenv("XDG_CONFIG_HOME");
    QDir().mkpath(home());
    QDir().mkpath(scratch() + "/config");
    qputenv("HOME", home().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (scratch() + "/config").toLocal8Bit());
    // Qt keeps the settings folder it found first; point it here as well.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch() + "/config");
    _responder.reset(new QthResponderScope([this](QthModalRequest& r) {
        // `shown` is asked before the button is clicked, because it has to see the window while
        // the box is still up.
        boxes.push_back({r.title, r.text, r.choices, shown ? shown() : QString()});
        r.clickButton(answer);
    }));
}

Session::~Session() {
    _responder.reset();
    qputenv("HOME", _oldHome);
    qputenv("XDG_CONFIG_HOME", _oldConfig);
}

std::unique_ptr<StampMerge> Session::open(bool sim) {
    std::unique_ptr<StampMerge> w(new StampMerge(nullptr, false, sim));
    w->show();
    guitest::waitUntil([&] { return w->state() != StampMerge::Searching; });
    return w;
}

}  // namespace smtest
