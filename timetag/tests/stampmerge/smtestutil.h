#pragma once
// Helpers of the window tests: a scratch home and settings folder, and the
// boxes the window showed (answered Ok unless a test says otherwise).

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "base/testkit/scratchdir.h"
#include "timetag/stampmerge/stampmerge.h"
#include "util/qthelpers.h"

class QWidget;

namespace smtest {

// Saves what widget shows as the screenshot name for a reviewer, and fails with
// every text in it that is cut or runs into another.
void expectShownWhole(QWidget* widget, const QString& name);

struct Box {
    QString title, text;
    QStringList choices;
    QString shown;  // what `Session::shown` said while the box was up
};

// HOME and XDG_CONFIG_HOME in a scratch folder for the fixture's lifetime; the
// boxes shown are collected and answered with `answer`.
class Session {
public:
    Session();
    ~Session();
    // A window made as the program makes it, once its search has ended.
    std::unique_ptr<StampMerge> open(bool sim = false);
    QString home() const { return QString::fromStdString(_dir.path()) + "/home"; }
    QString scratch() const { return QString::fromStdString(_dir.path()); }

    std::vector<Box> boxes;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    // Asked when a box comes up, for what the window shows behind it.
    std::function<QString()> shown;

private:
    testkit::ScratchDir _dir;
    QByteArray _oldHome, _oldConfig;
    std::unique_ptr<QthResponderScope> _responder;
};

}  // namespace smtest
