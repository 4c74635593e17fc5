#pragma once
// The PLL control sets a clock output derived from a 4 GHz reference as
// f = 4 GHz * R / N * M / D, with the prescaler K standing for 5 * D / M. The user
// either types the wanted frequency (the control searches the closest R, N, K and
// shows what it gets) or sets R, N, M and D directly (the control shows the
// result). The values go to the server on the named addresses "DivN", "DivR",
// "DivK" and "Freq"; the first three and "Locked" come back. GUI thread only.

#include "client/controls/control.h"

class Led;
class QComboBox;
class QLabel;
class UnitEdit;

// The divider search for one wanted frequency (hertz).
class Params {
public:
    explicit Params(double frequency);
    // The frequency the triple gives.
    double fin() const;

    int R = 0;
    int N = 0;
    int K = 0;
    bool valid = false;

    // The order in which the prescaler values are tried.
    static const int ka[4];
};

class PllCtl : public Control {
    Q_OBJECT
public:
    PllCtl(QWidget* parent, bool lockLedShown, int spacing);
    ~PllCtl() override;

    // Parts, for tests.
    UnitEdit* getREdit() const { return rEdit; }
    UnitEdit* getNEdit() const { return nEdit; }
    UnitEdit* getExtClockEdit() const { return extClockEdit; }
    UnitEdit* getDesiredEdit() const { return desiredEdit; }
    UnitEdit* getObtainedEdit() const { return obtainedEdit; }
    UnitEdit* getDifferenceEdit() const { return differenceEdit; }
    QComboBox* getMultiplierBox() const { return multiplierBox; }
    QComboBox* getDividerBox() const { return dividerBox; }
    Led* getLockLed() const { return lockLed; }
    QLabel* getLockLabel() const { return lockLabel; }

public slots:
    void special(const QString& name, int value);
    void onDivChange();
    void onFreqChange();
    void sendParams();
    int getK() const;
    void setK(int k);

private:
    // Shows the frequency of the expert inputs and clears the best effort results.
    void showExpertFrequency();

    UnitEdit* rEdit;
    UnitEdit* nEdit;
    UnitEdit* extClockEdit;
    UnitEdit* desiredEdit;
    UnitEdit* obtainedEdit;
    UnitEdit* differenceEdit;
    QComboBox* multiplierBox;
    QComboBox* dividerBox;
    Led* lockLed;
    QLabel* lockLabel;
    int lastN = 0;
    int lastR = 0;
    int lastK = 0;
    int lastFreq = 0;
    bool receiving = false;
    bool updating = false;
};
