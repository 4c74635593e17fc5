#pragma once
// MsgBox is a scrolling list of messages, newest on top, each with its arrival time
// and a button that removes it. The server reports a message as an id on the box's
// primary address (the number it may carry arrives first, on the named address
// "Parameter"); the id is looked up in messageInfos and the number put into its
// text. Other parts of the client add plain texts. A new message makes the
// controlling action of the main window blink. MsgDialog is the non-modal window
// around the client's one box. GUI thread only.

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

#include "client/controls/control.h"

class MsgBox;
class QAction;
class QCheckBox;
class QEvent;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

struct MessageInfo {
    int id;
    int flags;  // MessageHidden marks a row the client never shows
    const char* text;
};
enum { MessageHidden = 2 };

// The server's numbered messages, ended by the row with id -1.
extern const MessageInfo messageInfos[];

// One row of the list. It owns its three widgets, which are children of the box's
// line area; deleting the line takes it out of its box.
class MsgLine : public QObject {
    Q_OBJECT
public:
    MsgLine(QWidget* parent, MsgBox* box, int id, QString text);
    ~MsgLine() override;

    // The same id seen again within a second.
    bool isAlias(int id) const;
    int getId() const { return id; }
    QString getText() const;

    QLabel* textLabel = nullptr;
    QWidget* removeHolder = nullptr;
    QLabel* timeLabel = nullptr;
    QPushButton* removeButton = nullptr;  // none for an empty text
    QHBoxLayout* removeLayout = nullptr;

private:
    friend class MsgBox;
    MsgBox* box;  // none once the box is gone
    int id;
    QElapsedTimer age;
};

class MsgBox : public Control {
    Q_OBJECT
public:
    // The box keeps the newest lines only, so a server that repeats itself for hours
    // does not grow the list and its relayout without end.
    static constexpr int kMaxLines = 1000;
    static constexpr int kBlinkSteps = 9;
    static constexpr int kBlinkMs = 400;

    MsgBox(QString caption, QWidget* parent);
    ~MsgBox() override;

    void remove(MsgLine* line);
    void setControllingAction(QAction* action);
    bool eventFilter(QObject* watched, QEvent* event) override;

    const QList<MsgLine*>& getLines() const { return lines; }
    int getMessageParameter() const { return messageParameter; }
    int getBlinkCount() const { return blinkCount; }
    QScrollArea* getScrollArea() const { return scrollArea; }
    QWidget* getLineArea() const { return lineArea; }

signals:
    void newMessage(QString text);
    void requestDisplay(bool force);

public slots:
    void addMessage(QString text, int id = 0, bool force = false);
    void clear();
    void srvVal(int value);
    void special(const QString& name, int value);
    void sort();
    void updateAction(bool added = false);

private:
    class LineArea;
    void forgetLines();

    int messageParameter = -1;
    int blinkCount = 0;
    // Lines dropped for the cap shift the row colours; counting them keeps every
    // line in its colour while new ones come on top.
    bool droppedOdd = false;
    QWidget* lineArea = nullptr;
    QGridLayout* lineGrid = nullptr;
    QScrollArea* scrollArea = nullptr;
    QAction* controllingAction = nullptr;
    QTimer* blinkTimer = nullptr;
    QList<MsgLine*> lines;  // newest first
};

// The client's "Warning Messages" window: the box, "Popup on new Message", "Clear"
// and "Close".
class MsgDialog : public QDialog {
    Q_OBJECT
public:
    explicit MsgDialog(QWidget* parent = nullptr);

    MsgBox* getMsgBox() const { return msgBox; }
    bool getPopup() const;
    void setPopup(bool on);
    QPushButton* getClearButton() const { return clearButton; }
    QPushButton* getCloseButton() const { return closeButton; }
    QCheckBox* getPopupCheck() const { return popupCheck; }

public slots:
    void popup(bool force);

private:
    MsgBox* msgBox;
    QCheckBox* popupCheck;
    QPushButton* clearButton;
    QPushButton* closeButton;
};
