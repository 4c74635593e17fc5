#pragma once
// Scan is the scanner control of a panel: a detachable frame with the scan area
// canvas, a column of twelve buttons and a context menu. The server's scan
// geometry (range, coverage, scanner position, drift, saturation, scan path and
// path-mode points) arrives through the named addresses and is set into the
// canvas; the canvas's drags and the buttons become new geometry that goes back
// through the same names. It also loads lithography shape and path files, shows
// the path on the canvas and sends it as four arrays. GUI thread only.

#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <memory>

#include "client/controls/control.h"

class Path;
class QAction;
class QMenu;
class QPushButton;
class ScanWidget;
class SubstitutableWidget;

class Scan : public Control {
    Q_OBJECT
public:
    enum Button {
        Enlarge,
        Shrink,
        Maximize,
        Rotate,
        Home,
        LoadShape,
        ClearShape,
        ZoomIn,
        ZoomOut,
        ZoomMin,
        ZoomAdjust,
        Pointer,
        ButtonCount
    };
    // Received values of ScannerPosX and ScannerPosY not yet passed on hold this.
    static constexpr int noPosition = 0x0FFFFFFF;
    // The server runs no path longer than this.
    static constexpr int maxLithoCommands = 10000;

    // spacing: between the button column and the canvas.
    Scan(QWidget* parent, int spacing);
    ~Scan() override;

    // The Load and Clear shape buttons and menu entries.
    void showLithoTools(bool visible);

    // Parts and state, for the panel and for tests.
    ScanWidget* getCanvas() const { return canvas; }
    SubstitutableWidget* getContainer() const { return container; }
    QPushButton* getButton(Button b) const { return buttons[b]; }
    QMenu* getMenu() const { return menu; }
    double getPixelSize() const { return pixelSize; }
    const Path* getShownPath() const { return shownPath.get(); }
    QString getLastShapeDir() const { return lastShapeDir; }

signals:
    // One message for the client's warning-message list.
    void logMessage(const QString& text);

public slots:
    void special(const QString& name, int value, int index = -1);
    void newOrigin(int x, int y);
    void newRangeX(int v);
    void newRangeY(int v);
    void jumpRot(int v);
    void newRotation(int v);
    void enlarge();
    void shrink();
    void rotate();
    void home();
    void enlargeMax();
    // "Move Origin Here": the point where the context menu was asked for.
    void setOrigin();
    void setPointer(bool on);
    void popupMenu(const QPoint& pos);
    void calcButtonActivation();
    // Asks for a file with the file dialog.
    void loadShape();
    void loadShape(const QString& fileName);
    void clearShape();
    void delayedAutoZoom();

private:
    void checkScanPosRepresentation();
    void drawScanPath();
    void passScannerPos();
    void sendPath(const Path& path);

    int scannerPosX = noPosition;
    int scannerPosY = noPosition;
    QPoint popupPos{0, 0};
    QPointF pathStart{0, 0};
    QPointF pathStop{0, 0};
    QPointF pathStep{0, 0};
    int covOrigX = 0;
    int covOrigY = 0;
    int covMaxX = -1;
    int covMaxY = -1;
    double pixelSize = -1.0;  // 0 or less: not known
    bool unipolar = true;
    QPushButton* buttons[ButtonCount];
    QAction* enlargeAction;
    QAction* shrinkAction;
    QAction* rotateAction;
    QAction* maximizeAction;
    QAction* homeAction;
    QAction* pointerAction;
    QAction* moveOriginAction;
    QAction* loadShapeAction;
    QAction* clearShapeAction;
    QAction* clearDecoAction;
    QAction* detachAction;
    QPointer<ScanWidget> canvas;  // gone first when the panel deletes its widgets
    SubstitutableWidget* container;
    QMenu* menu;
    int scanState = 0;
    int lineFreq = 0;
    bool auxActive = true;
    QString lastShapeDir;
    std::unique_ptr<Path> shownPath;
};
