#pragma once
// "ASCII Filter" of the filter collection: turns each word of a controller's
// debug stream (a parameter set or read, a command set, an information word)
// into one text line, handed on as one block of character codes. Black and
// white lists, suppression of repeats, a hexadecimal value form and a limit
// of lines per second keep the output readable; AsciiFilterDialog edits the
// lists. GUI thread only.

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <vector>

#include "display/framework/gplugin.h"

class QCheckBox;
class QFrame;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
class QTimer;
class Led;
class AsciiFilter;

class PLOTDECK_EXPORT AsciiFilterDialog : public QDialog {
    Q_OBJECT

public:
    // One list entry or record; -1 in a stored entry matches any value. A
    // CSET uses the first three fields (pt, pi, pc), its fourth is -1.
    struct Record {
        int pt = -1, pi = -1, pn = -1, param = -1;
        // entry == record: every field of the entry is -1 or equal.
        bool operator==(const Record& r) const {
            return (pt == -1 || pt == r.pt) && (pi == -1 || pi == r.pi) &&
                   (pn == -1 || pn == r.pn) && (param == -1 || param == r.param);
        }
    };
    using pset = Record;
    using pget = Record;
    using info = Record;
    using cset = Record;
    enum Kind { Pset = 0, Cset = 1, Pget = 2, Info = 3, Kinds = 4 };
    // lists[kind][0] the black list, lists[kind][1] the white list.
    using Lists = QList<Record> (*)[2];

    explicit AsciiFilterDialog(QWidget* parent);

    void setLists(Lists lists) { this->lists = lists; }
    void setMaster(AsciiFilter* master) { this->master = master; }
    QSpinBox* rateBox() const { return rate; }
    QCheckBox* activeBox() const { return active; }
    QLineEdit* blackEntry() const { return blackLine; }
    QLineEdit* whiteEntry() const { return whiteLine; }
    QListWidget* blackView() const { return blackList; }
    QListWidget* whiteView() const { return whiteList; }
    Led* overflowLed() const { return led; }

    // The text of an entry as the views show it.
    static QString text(int kind, const Record& r);

public slots:
    void notCondListClicked(QListWidgetItem* item);
    void andCondListClicked(QListWidgetItem* item);
    void insertFilterItem(QString text, bool black);
    void removeFilterItem(QString text, bool black);
    void updateFilterList();
    void andListActive(bool on);
    void notListEntry();
    void andListEntry();
    void setOverflowAlarm(bool alarm);
    void switchLed();

private:
    // The kind and the record of an entry text; false when it is none.
    static bool parse(const QString& text, int* kind, Record* r);

    Lists lists = nullptr;
    QPointer<AsciiFilter> master;
    QSpinBox* rate = nullptr;
    Led* led = nullptr;
    QCheckBox* active = nullptr;
    QLineEdit* blackLine = nullptr;
    QLineEdit* whiteLine = nullptr;
    QListWidget* blackList = nullptr;
    QListWidget* whiteList = nullptr;
    QTimer* ledTimer = nullptr;
    bool alarm = false;
    bool lit = false;
};

class PLOTDECK_EXPORT AsciiFilter : public GPlugin {
    Q_OBJECT

public:
    AsciiFilter(QWidget* parent, QString name);
    ~AsciiFilter() override;

    QWidget* getWidget() override;
    void init() override;
    void setData(const int* data, int count, int index) override;

    // The line of one debug word; empty when it shows nothing.
    QString createString(int word);

    void setWhiteList(bool on) { whiteList = on; }
    bool isWhiteList() const { return whiteList; }
    int getRate() const { return rate; }
    QList<AsciiFilterDialog::Record>& list(int kind, bool black) {
        return lists[kind][black ? 0 : 1];
    }
    QPushButton* filterButton() const { return button; }
    QCheckBox* acksBox() const { return acks; }
    QCheckBox* hexBox() const { return hexCheck; }
    QCheckBox* diffBox() const { return diffCheck; }
    AsciiFilterDialog* lastDialog() const { return dialog; }

signals:
    void dataOverflow(bool overflow);

public slots:
    void filterPressed();
    void showAcks(bool on);
    void changeShowHex(bool on);
    void filterDiff(bool on);
    void changeDataRate(int rate);

private:
    bool passes(int kind, const AsciiFilterDialog::Record& r) const;

    bool whiteList = false;
    QList<AsciiFilterDialog::Record> lists[AsciiFilterDialog::Kinds][2];
    QPointer<QFrame> frame;
    QPushButton* button = nullptr;
    QCheckBox* acks = nullptr;
    QCheckBox* hexCheck = nullptr;
    QCheckBox* diffCheck = nullptr;
    QPointer<AsciiFilterDialog> dialog;
    bool showAck = false;
    bool hex = false;
    bool diff = false;
    int rate = 50;
    QElapsedTimer clock;
    unsigned credit = 0;
    AsciiFilterDialog::Record last[AsciiFilterDialog::Kinds];
    std::vector<int> buffer;
};
