#pragma once
// The one top-level window of the flashing program: the GUI body above the
// "Flash" and "Close" buttons. It decides when "Flash" may be pressed, how the
// program ends (a question while flashing, then an orderly shutdown that closes
// the window only once the application object has gone), how a fatal error is
// shown, and what the options a and g and three hidden keys make visible.
// GUI thread only.

#include <QDialog>
#include <QPointer>

#include "flash/tool/flashoptions.h"
#include "flash/tool/qzflash.h"

class QGridLayout;
class QPushButton;
class QzFlashGui;

class MainWindow : public QDialog {
    Q_OBJECT
public:
    MainWindow(const FlashOptions& options, QWidget* parent);
    ~MainWindow() override;

    QzFlash* application() const { return _app; }
    QzFlashGui* body() const { return _body; }
    QPushButton* flashButton() const { return _flash; }
    QPushButton* closeButton() const { return _close; }
    const FlashOptions& options() const { return _options; }
    // What the program ends with: 1 after a fatal error or, unattended, when a
    // file or device failed; 0 otherwise.
    int exitStatus() const { return _exitStatus; }

public slots:
    void flash();
    void exit();
    void onError();
    void updateVisibility();
    void onFlashingChanged(bool flashing);
    void onVersionOptionsChanged();
    void updateButtonStates();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void init();
    void populateLayout();
    void makeToolTips();
    void makeConnections();

    FlashOptions _options;
    QPointer<QzFlash> _app;  // Qt child; null once it has destroyed itself
    QzFlashGui* _body;
    QPushButton* _flash;
    QPushButton* _close;
    QGridLayout* _grid;
    int _exitRequests = 0;
    bool _appGone = false;
    int _exitStatus = 0;
};
