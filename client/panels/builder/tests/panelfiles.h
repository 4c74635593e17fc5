#pragma once
// Panel descriptions as the client meets them: written to a scratch folder and
// opened by the window's file opener, or built straight from a text by the panel
// loader. The boxes the window shows are kept with their texts.

#include <QString>
#include <QStringList>
#include <string>

#include "client/panels/builder/tests/builderclient.h"
#include "client/panels/panel.h"

class PanelFiles : public BuilderClient {
protected:
    PanelFiles();

    // Writes text as root/name (subfolders made); the path.
    QString write(const QString& name, const std::string& text);
    // Opens text written as root/name through the file opener.
    Panel* open(const std::string& text, const QString& name = QStringLiteral("p.ovc"));
    // The loader on the root of text, read as "panel.ovc"; the error it throws
    // comes back in *error (as Error::toString gives it) when error is given.
    Panel* load(const std::string& text, std::string* error = nullptr);
    // The error text of loading text, empty when it loaded.
    std::string errorOf(const std::string& text);

    QStringList boxTexts;  // in the order shown
};

// One widget at a time in a panel of its own: make builds it (the panel made
// before goes) and gives its first control of type T.
class OneWidgetPanels : public PanelFiles {
protected:
    template <typename T>
    T* make(const std::string& widget) {
        delete panel;
        panel = load("<Panel Caption=\"In\">\n" + widget + "\n</Panel>\n");
        if (!panel) return nullptr;
        return panel->findChild<T*>();
    }
    ~OneWidgetPanels() override { delete panel; }
    Panel* panel = nullptr;
};
