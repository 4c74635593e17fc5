#pragma once
// Two display-only controls that turn the server's value of their own address into
// lamps. EventLabel shows one LED out of red, green, grey and yellow, chosen by a list
// of values per colour; a listed value can make it blink every 250 ms. TrafficLightC
// lights the lamps of a TrafficLight, each steady or blinking, chosen by sets of
// values per lamp and a mask per lamp. Neither sends anything.
//
// A colour list is a text of entries separated by ":", each an integer in C notation
// ("0x" hexadecimal, a leading 0 octal) optionally followed by "b" for a blinking
// entry; entries that are no integer are ignored. GUI thread only.

#include <QMap>
#include <QPixmap>
#include <QSet>
#include <QString>

#include "client/controls/control.h"

class QLabel;
class QTimer;
class TrafficLight;

class EventLabel : public Control {
    Q_OBJECT
public:
    enum Colour { Red, Green, Grey, Yellow };
    static constexpr int kBlinkMs = 250;

    // Negative list entries are ignored. defaultColor names the colour (in any case)
    // of values without a steady entry; grey for any other text.
    EventLabel(QString caption, QWidget* parent, QString red, QString green, QString grey,
               QString yellow, QString defaultColor, int mask);
    EventLabel(QString caption, QWidget* parent, int red, int green, int grey, int yellow,
               QString defaultColor);

    // A null picture changes nothing; otherwise every entry of that colour takes it.
    void setPixmapRed(const QPixmap& pixmap);
    void setPixmapGreen(const QPixmap& pixmap);
    void setPixmapGrey(const QPixmap& pixmap);
    void setPixmapYellow(const QPixmap& pixmap);

    QLabel* getImageLabel() const { return imageLabel; }
    QPixmap getPixmap(Colour colour) const { return pixmaps[colour]; }
    bool isBlinking() const;

public slots:
    void change(int val);
    void blink();

private:
    void init(QString caption, QWidget* parent, QString red, QString green, QString grey,
              QString yellow, QString defaultColor, int mask);
    void setPixmapOf(Colour colour, const QPixmap& pixmap);
    void show(int masked);

    QLabel* imageLabel = nullptr;
    QPixmap pixmaps[4];
    // Values map to colours, not to pictures, so that a new picture of a colour
    // reaches every entry of it.
    QMap<int, Colour> steadyPixmaps;
    QMap<int, Colour> blinkPixmaps;
    Colour defaultPixmap = Grey;
    QTimer* blinkTimer = nullptr;
    bool blinkPhase = true;  // true: the steady half of the cycle
    int mask = -1;
};

class TrafficLightC : public Control {
    Q_OBJECT
public:
    // Negative list entries count like any other.
    TrafficLightC(QString caption, QWidget* parent, QString red, QString green, QString yellow,
                  int mask);

    // Note the order: red, green, yellow.
    void setColorMasks(int red, int green, int yellow);
    TrafficLight* getLight() const { return light; }

public slots:
    void change(int val);

private:
    TrafficLight* light = nullptr;
    // Green, yellow, red steady, then green, yellow, red blinking.
    QSet<int> valueSets[6];
    int mask = -1;
    int colorMasks[3] = {-1, -1, -1};  // green, yellow, red
};
