#pragma once
// Two one-line text fields whose text lives on the server as 32-bit words, four
// UTF-8 bytes to a word, the first byte in the least significant one. StringEdit
// keeps one telegram per word: the indices 0, 1, 2, ... of its address ("Index"
// addressing) or the named addresses "Address0" to "Address9" ("Address").
// SimpleStringEdit sends the whole text in one telegram to index 0 of its address,
// with a terminating zero byte. Both colour the field while the user types (red: the
// text does not fit and will not be sent), send when editing ends and show the
// server's text when it arrives. GUI thread only.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "client/controls/control.h"

class DLineEdit;

class StringEdit : public Control {
    Q_OBJECT
public:
    // Words past this many are neither asked for, sent nor stored.
    static constexpr int kMaxWords = 1024;

    // addressing "Address" (exactly) selects the named words, anything else the
    // indices. maxLetters counts UTF-8 bytes; maxLetters / 4 words are used.
    // headControl, when given, stands in place of the caption and is owned here.
    StringEdit(QString caption, QWidget* parent, Control* headControl, const QString& addressing,
               bool readOnly, unsigned int maxLetters, int letterIndex, bool padding,
               const bool* selectOnFocus);
    ~StringEdit() override;

    bool needParameter() const override;
    void addAddress(const QString& name, int address, int index) override;
    void getSlotSecondStage(const QString& name) override;

    // The word number of a received address and index, -1 for none.
    int loadIndex(int address, int index) const;
    void sendWord(int word, int value);
    void sendString(const QString& text);
    int size() const { return wordTexts.size(); }
    DLineEdit* lineEdit() const { return edit; }
    bool isByAddress() const { return byAddress; }

public slots:
    void edited();
    void setValue();
    void specialIndex(const QString& name, int index, int length, int* val);

private:
    int wordCount() const;
    bool fits(const QByteArray& bytes) const;
    void setWordText(int word, const QByteArray& bytes);

    DLineEdit* edit = nullptr;
    bool byAddress;
    Control* headControl;  // owned
    unsigned int maxLetters;
    // The bytes of each word as last set; joined before decoding, so that a letter
    // split across two words comes back whole.
    QList<QByteArray> wordTexts;
    int letterIndex;
    bool padding;
};

class SimpleStringEdit : public Control {
    Q_OBJECT
public:
    SimpleStringEdit(QString caption, QWidget* parent, bool readOnly, unsigned int maxLetters,
                     const bool* selectOnFocus);

    DLineEdit* lineEdit() const { return edit; }
    // The bytes a text may have to be sent: maxLetters, and no more than one
    // telegram holds with its terminating zero.
    int capacity() const;

public slots:
    void edited();
    void setValue();
    void received(const QString& name, int index, int length, int* val);

private:
    DLineEdit* edit = nullptr;
    unsigned int maxLetters;
};
