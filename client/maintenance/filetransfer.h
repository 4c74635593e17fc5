#pragma once
// Two panel controls for service work on the link to the controller, each keeping one
// message in flight: the next leaves only when the one before was acknowledged under
// its own name, and a single-shot timer guards each.
//
// FileTransfer copies a file of the client's current folder to the controller's side:
// "Start" with the size and the name relative to that folder, the contents in chunks
// of up to 4076 bytes on "Transfer", then "Finish". Only files inside the current
// folder are sent. CommCheck sends a chosen number of 256-byte test blocks on
// "CommCheck". Both talk only through the named entries of their "Connect" list.
// GUI thread only.

#include <QByteArray>
#include <QString>
#include <vector>

#include "client/controls/control.h"

class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

class FileTransfer : public Control {
    Q_OBJECT
public:
    static constexpr int kChunkBytes = 4076;
    // "Start" holds the size word and at most 1018 words of name with its zero byte.
    static constexpr int kMaxNameBytes = 4071;
    static constexpr int kReplyTimeoutMs = 50000;

    // text is not used; the display widget becomes a child of parent.
    FileTransfer(QString text, QWidget* parent);
    ~FileTransfer() override;

    // The controller's text of a negative reply.
    static QString errorText(int code);
    // The name path goes by below folder, with "/" between its parts, when its
    // canonical path lies inside folder; false otherwise (or when it does not exist).
    static bool relativeInside(const QString& folder, const QString& path, QString* relative);

    // The words of "Start": the size, then the name with its zero byte in whole words;
    // empty when the name does not fit one message.
    static std::vector<int> startWords(int size, const QByteArray& name);

    void finish(bool ok, const QString& text);
    void handleProgress(int reply, bool finished);

    // Tests shorten the wait for an acknowledgement.
    void setReplyTimeout(int ms) { replyTimeoutMs = ms; }

    QLineEdit* fileField() const { return fileEdit; }
    QPushButton* selectButton() const { return selectBtn; }
    QPushButton* goButton() const { return goBtn; }
    QProgressBar* progressBar() const { return progress; }
    bool isTransferring() const { return !contents.isEmpty(); }

private slots:
    void selectFile();
    void start();
    void specialIndex(const QString& name, int index, int length, int* val);
    void timeout();

private:
    void sendMessage(const char* name, const std::vector<int>& words);

    QLineEdit* fileEdit = nullptr;
    QPushButton* selectBtn = nullptr;
    QPushButton* goBtn = nullptr;
    QProgressBar* progress = nullptr;
    QTimer* replyTimer = nullptr;
    int replyTimeoutMs = kReplyTimeoutMs;

    QByteArray contents;  // empty while no transfer runs
    int byteOffset = 0;
    QString inFlight;  // the name of the message awaiting its acknowledgement
};

class CommCheck : public Control {
    Q_OBJECT
public:
    static constexpr int kReplyTimeoutMs = 50000;

    // text is not used; the display widget becomes a child of parent.
    CommCheck(QString text, QWidget* parent);
    ~CommCheck() override;

    void handleProgress(int reply);

    // Tests shorten the wait for an acknowledgement.
    void setReplyTimeout(int ms) { replyTimeoutMs = ms; }

    QLineEdit* countField() const { return countEdit; }
    QPushButton* goButton() const { return goBtn; }
    QProgressBar* progressBar() const { return progress; }
    bool isRunning() const { return running; }
    int blocksSent() const { return sentCount; }

public slots:
    void specialIndex(const QString& name, int index, int length, int* val);

protected slots:
    void timeout();

private slots:
    void start();

private:
    QLineEdit* countEdit = nullptr;
    QPushButton* goBtn = nullptr;
    QProgressBar* progress = nullptr;
    QTimer* replyTimer = nullptr;
    int replyTimeoutMs = kReplyTimeoutMs;

    int requestedCount = 0;
    int sentCount = 0;
    bool running = false;  // a block is in flight
};
