#pragma once
// What the maintenance tools ask of the user, answered and written down: file
// dialogs get the paths queued for them (none: cancelled), every box is answered
// with its first button and kept as "title / text".

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "util/qthelpers.h"

struct ModalRecorder {
    struct Answer {
        QString path;
        QString filter;
    };

    ModalRecorder()
        : scope([this](QthModalRequest& r) {
              if (r.kind == QthModalRequest::MessageBox) {
                  boxes << r.title + " / " + r.text;
                  r.clickButton(QMessageBox::Ok);
                  return;
              }
              dialogs << r.title + " / " + r.text + " / " + r.choices.join(";;");
              if (!answers.isEmpty()) {
                  const Answer a = answers.takeFirst();
                  if (!a.path.isEmpty()) r.selectFiles({a.path}, a.filter);
              }
          }) {}

    void answer(const QString& path, const QString& filter = QString()) {
        answers.push_back({path, filter});
    }

    QList<Answer> answers;
    QStringList boxes;
    QStringList dialogs;  // "title / start folder / filters"
    QthResponderScope scope;
};

// A scratch folder for the files a test hands the tools.
struct ScratchFiles {
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(dir.path()).filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return QString();
        f.write(bytes);
        return path;
    }
    QByteArray read(const QString& path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QTemporaryDir dir;
};
