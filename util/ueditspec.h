#pragma once
// A UEditSpec is a UnitEdit that can sweep the device parameter it controls
// ("soft spectroscopy"): from a start to an end value in a number of points,
// each sent through changed(Int64) and awaited until the device acknowledges
// it, then a pause, optionally back again; the value before the sweep is set
// back at the end. Before the first point it tells the server the sweep's x
// axis and with every point the point's index, as parameter sets the owner
// sends (sendTel). The non-modal UEditSpecDlg "Soft Spectroscopy" configures
// and starts it; at most one such dialog is open in the process. GUI thread only.

#include <QDialog>

#include "util/marloutil_export.h"
#include "util/unitedit.h"

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class UEditSpecDlg;

class MARLOUTIL_EXPORT UEditSpec : public UnitEdit {
    Q_OBJECT
    friend class UEditSpecDlg;

public:
    // Server parameters of a sweep.
    enum {
        SoftSpRun = 0x1070,
        SoftSpStart = 0x1071,
        SoftSpEnd = 0x1072,
        SoftSpSteps = 0x1073,
        SoftSpUnitX = 0x1074,
        SoftSpFwbw = 0x1075,
    };
    static constexpr int kWatchdogMs = 500;

    UEditSpec(QWidget* parent, DfltInputPf dfltInputPf, const bool* selectOnFocus, bool immediate,
              const QString& name);

    // Stores the settings; true when they make a valid sweep.
    bool setSpecParams(int start, int end, int steps, int delay, bool backward);
    // The validity rule on the stored settings; when valid, the x axis (rescaled
    // start and end) and its unit code go where the pointers point.
    bool checkXResolution(int* xStart, int* xEnd, int* unitCode) const;

    bool isRunning() const { return running; }
    int getDelay() const { return delay; }
    UEditSpecDlg* getDialog() const { return dialog; }

signals:
    void sendTel(bool set, int addr, int index, int val);

public slots:
    // The device's acknowledged value of the swept parameter.
    bool setValue(int v, bool limit = false);

private slots:
    void run();
    void stop();
    void close();
    void makeStep();
    void openSpectroscopy();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int pointCount() const { return backward ? 2 * steps : steps; }

    UEditSpecDlg* dialog = nullptr;
    QTimer* delayTimer;
    QTimer* watchdog;
    int start = 0;
    int end = 0;
    int steps = 0;
    int delay = 0;
    int counter = 0;
    int target = 0;
    Int64 saved = 0;  // the full device value, restored exactly
    bool backward = false;
    bool running = false;
};

class MARLOUTIL_EXPORT UEditSpecDlg : public QDialog {
    Q_OBJECT
public:
    explicit UEditSpecDlg(UEditSpec* edit);
    ~UEditSpecDlg() override;

    void show();
    // The open sweep dialog, or null.
    static UEditSpecDlg* _instance;

    QLineEdit* getStartEdit() const { return startEdit; }
    QLineEdit* getEndEdit() const { return endEdit; }
    QLineEdit* getStepsEdit() const { return stepsEdit; }
    QLineEdit* getDelayEdit() const { return delayEdit; }
    QCheckBox* getBackwardBox() const { return backwardBox; }
    QPushButton* getRunButton() const { return runButton; }
    QPushButton* getStopButton() const { return stopButton; }
    QProgressBar* getProgress() const { return progress; }

public slots:
    void accept() override;
    void reject() override;
    void onParamChanged();
    void finish();
    void setProgress(int value);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void enableSettings(bool enable);
    void forgetInstance();

    UEditSpec* edit;
    QLineEdit* startEdit;
    QLineEdit* endEdit;
    QLineEdit* stepsEdit;
    QLineEdit* delayEdit;
    QCheckBox* backwardBox;
    QPushButton* runButton;
    QPushButton* closeButton;
    QPushButton* stopButton;
    QProgressBar* progress;
    char startPrefix = ' ';
    char endPrefix = ' ';
};
