#include <QFile>
#include <QFileInfo>

#include "base/error.h"
#include "client/macros/macro.h"
#include "client/panels/regularfile.h"
#include "util/docnode.h"

QString MacroInclude::expandMacro() {
    const QString file = node->FindAttr(QStringLiteral("File"), QString());
    const auto refused = [&] {
        return XmlError("Include file refused: " + file.toLatin1().toStdString(), node->source,
                        node->line);
    };
    if (file.isEmpty()) throw FileOpenError(QFile::encodeName(basePath).toStdString(), false);
    // Beside the panel first, whatever folder the attribute names; else as written
    // (a relative path from the folder the program runs in).
    const QString candidate = basePath + QLatin1Char('/') + QFileInfo(file).fileName();
    const QString path = !basePath.isEmpty() && QFileInfo::exists(candidate) ? candidate : file;

    QByteArray content;
    switch (readRegularFile(path, &content)) {
        case RegularFile::Read:
            break;
        case RegularFile::Missing:
            throw FileOpenError(QFile::encodeName(path).toStdString(), false);
        case RegularFile::NotRegular:
            throw refused();
    }
    XmlDoc doc;
    doc.setContent(std::string(content.constData(), static_cast<size_t>(content.size())),
                   QFile::encodeName(path).toStdString());
    // The writer's own fault would name no place; the Macro element names the file.
    if (!doc.getChild()) throw XmlError("Empty document", node->source, node->line);
    const std::string text = doc.write(true);
    return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}
