/*
 * Panel texts reach the window in two ways: open writes a file under root and has the window open
 * it, while load hands the parsed element straight to populateFrame. A thrown Error becomes text
 * for the caller or a test failure.
 */
#include "client/panels/builder/tests/panelfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "base/error.h"
#include "client/panels/panel.h"

PanelFiles::PanelFiles() {
    answer = [this](QthModalRequest& r) { boxTexts << r.text; };
}

QString PanelFiles::write(const QString& name, const std::string& text) {
    const QString path = root + QLatin1Char('/') + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
    return path;
}

Panel* PanelFiles::open(const std::string& text, const QString& name) {
    return window->openFile(write(name, text));
}

Panel* PanelFiles::load(const std::string& text, std::string* error) {
    try {
        return window->populateFrame(element(text), QStringLiteral("panel.ovc"), -1);
    } catch (const Error& e) {
        // Without a place for the text the Error fails the test, but nullptr still comes back, so
        // callers test the result.
        if (error)
            *error = e.toString();
        else
            ADD_FAILURE() << e.toString();
    }
    return nullptr;
}

std::string PanelFiles::errorOf(const std::string& text) {
    std::string error;
    load(text, &error);
    return error;
}
