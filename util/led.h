#pragma once
// Two small status lamps drawn from built-in pixmaps: Led, one lamp in green,
// red or yellow or off, and TrafficLight, a column of red, yellow and green
// lamps, each on, off or blinking. Their slots take the state, so they can be
// wired straight to signals; a repeated state costs nothing. GUI thread only.

#include <QLabel>
#include <QPixmap>

#include "util/marloutil_export.h"

class QTimer;

class MARLOUTIL_EXPORT Led : public QLabel {
    Q_OBJECT
public:
    // Any other value shows the off image.
    enum Color : int { off = 0, green = 1, red = 2, yellow = 3 };

    explicit Led(QWidget* parent = nullptr);
    int getColor() const { return color; }

public slots:
    void setColor(Led::Color color);
    void setGreen(bool on);
    void setRed(bool on);
    void setGreenVsRed(bool green);

private:
    int color = off;
};

class MARLOUTIL_EXPORT TrafficLight : public QLabel {
    Q_OBJECT
public:
    // Bits of the status: steady lamps and blinking lamps. Bit 7 draws nothing
    // but keeps the blink timer running like the other blink bits.
    enum Bits {
        greenOn = 0x01,
        yellowOn = 0x02,
        redOn = 0x04,
        greenBlink = 0x10,
        yellowBlink = 0x20,
        redBlink = 0x40,
        blinkKeep = 0x80,
    };
    static constexpr int kBlinkMs = 250;

    explicit TrafficLight(QWidget* parent = nullptr);
    int getStatus() const { return status; }
    // True while blinking lamps are lit.
    bool getBlinkPhase() const { return blinkPhase; }
    bool isBlinking() const;

public slots:
    void setStatus(int status);
    // Sets (on) or clears the bits in color.
    void setColor(int color, bool on);
    void setGreen(bool on);
    void setYellow(bool on);
    void setRed(bool on);

private slots:
    void tick();
    void updateDisplay();

private:
    void changeStatus(int status);

    int status = -1;
    QTimer* blinkTimer;
    bool blinkPhase = true;
};
