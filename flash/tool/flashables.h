#pragma once
// The firmware list of the flashing program: one row per firmware file of the
// found hardware (a check box that selects it, its name and version), then one
// row per expansion whose files appear as child rows below it when its "Expand"
// button is down. The list yields the firmware selection mask, by the files'
// mask bits, and disables what may not be flashed during a two-step upgrade.
// GUI thread only.

#include <QBitArray>
#include <QList>
#include <QObject>

#include "flash/tool/qzflash.h"
#include "util/firmwareset.h"

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QWidget;

class Flashable : public QObject {
    Q_OBJECT
public:
    enum _Type { FileType = 0, ExpansionType = 1 };
    Flashable(const FirmwareFile& file, _Type type, QObject* parent);
    QBitArray mask() const { return _file->getMask(); }
    int getFileType() const { return _file->fileType; }
    _Type type() const { return _type; }

private:
    const FirmwareFile* _file;
    _Type _type;
};

class File : public Flashable {
    Q_OBJECT
public:
    File(const FirmwareFile& file, QObject* parent) : Flashable(file, FileType, parent) {}
};

class Expansion : public Flashable {
    Q_OBJECT
public:
    Expansion(const FirmwareFile& file, QObject* parent) : Flashable(file, ExpansionType, parent) {}
};

class FlashableGui : public QObject {
    Q_OBJECT
public:
    FlashableGui(const FirmwareFile& file, Flashable::_Type type, QWidget* parent);
    FlashableGui(const FirmwareSet::ExpSpec& spec, Flashable::_Type type, QWidget* parent);

    virtual QWidget* getWidget(int column) = 0;
    QBitArray mask() const { return getMaskInternal(); }
    bool isIncluded() const;
    // Only an enabled box follows; nothing is emitted for a disabled one.
    void include(bool on);
    // Checks and enables the box, or clears and disables it.
    void enable(bool on);
    int getFirmwareType() const;
    Flashable::_Type type() const { return _type; }
    QCheckBox* includeBox() const { return _include; }

public slots:
    void display(bool show);

signals:
    void included();
    void sizeChanged();

protected:
    virtual QBitArray getMaskInternal() const;
    virtual void displayChildren(bool show);

    Flashable* _flashable = nullptr;  // Qt child; null for an expansion description row
    QLabel* _name;
    QLabel* _version;
    QCheckBox* _include;
    Flashable::_Type _type;
};

class FileGui : public FlashableGui {
    Q_OBJECT
public:
    FileGui(const FirmwareFile& file, QWidget* parent);
    QWidget* getWidget(int column) override;
};

class ExpansionGui : public FlashableGui {
    Q_OBJECT
public:
    ExpansionGui(const FirmwareFile& file, QWidget* parent);
    ExpansionGui(const FirmwareSet::ExpSpec& spec, QList<FlashableGui*> children, QWidget* parent);

    QWidget* getWidget(int column) override;
    QWidget* getWidget(int index, int column);
    int numberOfRows() const;
    void expand(bool on);
    const QList<FlashableGui*>& children() const { return _children; }
    QPushButton* expandButton() const { return _expand; }

public slots:
    void includeAll(bool checked);
    void updateState();

signals:
    // A child row's box changed the expansion's selection.
    void childIncluded();

protected:
    QBitArray getMaskInternal() const override;
    void displayChildren(bool show) override;

private:
    void makeButton(QWidget* parent);

    QList<FlashableGui*> _children;  // Qt children
    const FirmwareSet::ExpSpec* _spec = nullptr;
    QPushButton* _expand = nullptr;
};

struct FlashableFactory {
    static Flashable* buildFlashable(const FirmwareFile& file, Flashable::_Type type,
                                     QObject* parent);
    static FlashableGui* buildGui(const FirmwareFile& file, Flashable::_Type type, QWidget* parent);
    static FlashableGui* buildGui(const FirmwareSet::ExpSpec& spec, Flashable::_Type type,
                                  QWidget* parent);
};

class FlashablesListGui : public QObject {
    Q_OBJECT
public:
    explicit FlashablesListGui(QWidget* parent);
    ~FlashablesListGui() override;

    QGroupBox* getWidget() const { return _box; }
    void setFlashablesBoxTitle(const QString& title);
    void setFlashablesBoxFlat(bool flat);
    void setFirmwareFilesList(const QList<FirmwareFile>& files,
                              const QzFlags<QzFlash::_VersionOption>& options);
    void setExpansionsList(const QList<FirmwareSet::ExpSpec>& expansions);
    void setVersionOptions(const QzFlags<QzFlash::_VersionOption>& options);
    QBitArray getMask() const;
    int numberOfCheckedFlashables() const;
    const QList<FlashableGui*>& rows() const { return _rows; }
    QLabel* placeholder() const { return _placeholder; }

public slots:
    void onInternalSizeChanged();
    void updateOptions();

signals:
    void includesChanged();
    void sizeChanged();

private:
    void placeRow(FlashableGui* row, int gridRow);
    void clearRows();

    QGroupBox* _box;
    QScrollArea* _scroll;
    QWidget* _inner;
    QGridLayout* _grid;
    QLabel* _placeholder;
    QList<FlashableGui*> _rows;  // owned
    QzFlags<QzFlash::_VersionOption> _versionOptions;
    QTimer* _optionTimer;
    int _nextRow = 1;
};
