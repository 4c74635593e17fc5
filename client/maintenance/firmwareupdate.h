#pragma once
// FirmwareUpdate is the panel control that uploads an FPGA bitstream (.bit) or a DSP
// loader file (.ldr) to the controller in blocks of 256 bytes. One block is in flight
// at a time: the next leaves only when the controller has acknowledged the one before
// under its upload name and index. Beside the upload it shows what the chosen file
// holds and the product and version texts the controller reports for its active and
// flashed firmware. It talks only through the named entries of its "Connect" list.
// GUI thread only.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <array>

#include "client/controls/control.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

class FirmwareUpdate : public Control {
    Q_OBJECT
public:
    // Written to "FirmwareUpdateEnable" before the first block: the controller takes
    // firmware blocks only while the enable holds this value, and 0 ends an upload.
    static constexpr int kUpdateEnableGuard = 0x5AA5;
    static constexpr int kBlockBytes = 256;
    static constexpr int kReplyTimeoutMs = 50000;
    // The room between the columns of the file and firmware rows: four word spaces.
    static constexpr const char* kColumnGap = "    ";

    // What a bitstream's header or a loader file says of itself.
    struct FileInfo {
        QString product;
        QString version;
    };

    // text is not used; the display widget becomes a child of parent.
    FirmwareUpdate(QString text, QWidget* parent);
    ~FirmwareUpdate() override;

    // The firmware kind a path names (1, 2, 3, 5 or 7), 0 when it names none.
    static int firmwareKind(const QString& path);
    // The "Connect" name the blocks of a kind go to; empty for no kind.
    static QString uploadName(int kind);
    // The design name (up to a ';') and "date,time" of a bitstream's header; bytes
    // past the end of data read as 0.
    static FileInfo bitfileInfo(const QByteArray& data);
    // A loader file's bytes: a file of more than two bytes as it is, a shorter one
    // read as hexadecimal text lines, one byte each, with a 0 byte after the last.
    static QByteArray loaderBytes(const QByteArray& file);
    // The text after the last "DspProduct:" (17 bytes at most), "N/A" without one.
    static QString loaderProduct(const QByteArray& bytes);
    // The modification time as "yyyy/MM/dd,hh:mm:ss" with five blanks behind; empty
    // when the file does not exist.
    static QString getFileDate(const QString& path);

    bool checkLoaderfileFormat(const QString& path, bool* binary);
    void retrieveBitfileInfo(const QString& path);
    void retrieveLoaderfileInfo(const QString& path);

    void handleProgress(int reply);
    // Four characters of a reported text at word index (0..6) of the code's buffer.
    void handleVersion(int code, int index, int word);
    void handleProduct(int code, int index, int word);

    // Tests shorten the wait for an acknowledgement.
    void setReplyTimeout(int ms) { replyTimeoutMs = ms; }

    QLineEdit* fileField() const { return fileEdit; }
    QPushButton* selectButton() const { return selectBtn; }
    QPushButton* goButton() const { return goBtn; }
    QProgressBar* progressBar() const { return progress; }
    // The label of an information name ("Dsp1Version", ...); null for another name.
    QLabel* infoLabel(const QString& name) const { return infoLabels.value(name); }
    // The rows of the chosen file and of the active and flashed firmware.
    QWidget* infoRows() const { return infoArea; }
    QLabel* selectedKindLabel() const { return kindLabel; }
    QLabel* selectedProductLabel() const { return productLabel; }
    QLabel* selectedVersionLabel() const { return versionLabel; }
    bool isUploading() const { return !uploadData.isEmpty(); }
    int blocksSent() const { return blockCount; }

public slots:
    void specialIndex(const QString& name, int index, int length, int* val);

protected slots:
    void timeout();

private slots:
    void selectFile();
    void start();

private:
    using TextBuffer = std::array<char, 29>;

    // Fills the chosen-file row from the file the field names, by its suffix.
    void showChosenFile();
    void sendNextBlock();
    // Ends an upload before anything is shown: no timer, no data, enable 0.
    void endUpload();
    void storeText(TextBuffer& buffer, QLabel* label, int index, int word);

    QLineEdit* fileEdit = nullptr;
    QPushButton* selectBtn = nullptr;
    QPushButton* goBtn = nullptr;
    QProgressBar* progress = nullptr;
    QWidget* infoArea = nullptr;
    QLabel* kindLabel = nullptr;
    QLabel* productLabel = nullptr;
    QLabel* versionLabel = nullptr;
    QTimer* replyTimer = nullptr;
    int replyTimeoutMs = kReplyTimeoutMs;

    QByteArray uploadData;  // empty while no upload runs
    int byteOffset = 0;
    int blockCount = 0;  // blocks sent; the one in flight has index blockCount - 1
    int firmwareKindValue = 0;

    // By selector code (1..16); codes without a name have no label.
    std::array<TextBuffer, 17> versions{};
    std::array<TextBuffer, 17> products{};
    std::array<QLabel*, 17> versionLabels{};
    std::array<QLabel*, 17> productLabels{};
    QMap<QString, QLabel*> infoLabels;
};
