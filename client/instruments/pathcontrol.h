#pragma once
// PathControl holds the path the scanner runs through: up to 200 points, or a grid
// of three corners and its point counts. It shows the path as text lines, reads
// and writes path description files, hands the points to the server on its named
// addresses, starts and stops the path and shows the server's execution status.
// The server keeps the path and reports it to every client, so each client shows
// what the server holds. GUI thread only.

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "client/controls/control.h"

class Led;
class QIODevice;
class QListWidget;
class QPushButton;

class PathControl : public Control {
    Q_OBJECT
public:
    static constexpr int kMaxPoints = 200;

    struct Point {
        int32_t x = 0;  // units of 10 pm
        int32_t y = 0;
        bool operator==(const Point& o) const { return x == o.x && y == o.y; }
    };

    // What loading a path description works on: the form read when the file names
    // none (pathMode), the unit, which persists between loads, and what the file
    // gives.
    struct Description {
        int pathMode = 0;
        int unitFactor = 1000;
        int gridPointsX = 1;
        int gridPointsY = 1;
        std::vector<Point> points;
    };
    // One value for the server: name, index, value.
    using Sender = std::function<void(const QString&, int, int)>;

    // caption is not used.
    PathControl(const QString& caption, QWidget* parent);
    ~PathControl() override;

    // Reads a path description as loading does, updating d and handing every value
    // to send in file order ("PathMode" is left to the caller). Each line skipped is
    // traced with source and its line number. At most kMaxPoints points, indexes 0
    // to kMaxPoints - 1.
    static void readDescription(QIODevice& in, const QString& source, Description& d,
                                const Sender& send);

    // File units: a number in the unit of factor to 10 pm, rounded to the nearest;
    // false when it is not finite or does not fit 32 bits.
    static bool valueToPm(double value, int unitFactor, int32_t* out);
    static double pmToValue(int32_t value, int unitFactor);
    static QString valueToStr(double value, int unitFactor);
    static QString UnitToStr(int unitFactor);
    // A "Unit: nm" line sets *unitFactor; false (unchanged) for any other line.
    static bool CheckStrUnit(const QString& line, int* unitFactor);
    // "x; y" in the file unit.
    static bool getCoordinates(const QString& line, int unitFactor, Point* p);
    // "tag: x; y"; the tag is what precedes the first colon, as it stands.
    static bool getTaggedCoordinates(const QString& line, int unitFactor, QString* tag, Point* p);

    void setPathMode(int n);
    void actualizeList();
    void setCoordX(int index, int value);
    void setCoordY(int index, int value);
    void setGridPointsX(int n) { gridPointsX = n; }
    void setGridPointsY(int n) { gridPointsY = n; }
    // 0 off, above 0 green, below 0 red.
    void setStatusLed(int status);

    // State, for tests.
    int getPathMode() const { return pathMode; }
    const std::vector<Point>& getPoints() const { return points; }
    int getGridPointsX() const { return gridPointsX; }
    int getGridPointsY() const { return gridPointsY; }
    int getUnitFactor() const { return unitFactor; }
    QStringList listLines() const;
    Led* getStatusLed() const { return statusLed; }
    QListWidget* getListWidget() const { return listWidget; }
    QPushButton* loadButton() const { return buttons[0]; }
    QPushButton* saveButton() const { return buttons[1]; }
    QPushButton* clearButton() const { return buttons[2]; }
    QPushButton* startButton() const { return buttons[3]; }
    QPushButton* stopButton() const { return buttons[4]; }

public slots:
    void valueChanged(int value);
    void special(const QString& name, int value);
    void specialIndex(const QString& name, int index, int length, int* values);
    void clickedClearButton();
    void clickedLoadButton();
    void clickedSaveButton();
    void clickedGoButton();
    void clickedStopButton();

private:
    void sendAt(const QString& name, int index, int value);

    int pathMode = 0;
    std::vector<Point> points;
    int gridPointsX = 1;
    int gridPointsY = 1;
    int originX = 0;
    int originY = 0;
    int unitFactor = 1000;
    QListWidget* listWidget;
    Led* statusLed;
    QPushButton* buttons[5];
};
