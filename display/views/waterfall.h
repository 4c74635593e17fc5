#pragma once
// Waterfall shows one scan frame as a colour-coded image. It keeps the forward
// and the backward frame side by side, with a has-value and a
// written-in-this-frame flag per cell, shows one of them through a colour
// table and a gradation window, zooms by whole steps and turns the picture by
// quarter turns. The selection tools (rectangle, line, centre, path, grid) cut
// their outlines see-through into the widget's mask and report every change
// through selected(). GUI thread only.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QVector>
#include <QWidget>
#include <cstddef>
#include <memory>
#include <vector>

#include "display/plotdeck_export.h"

class QTimer;

// Quarter turns of an angle in degrees: angle / 90 + 0.5, truncated toward zero.
PLOTDECK_EXPORT int calcOrientation(double angle);

class PLOTDECK_EXPORT Waterfall : public QWidget {
    Q_OBJECT

public:
    typedef int SelectionMode;
    typedef QVector<QRect> SelectionList;

    // The largest frame in cells, as for the channels' frame buffers.
    static constexpr long long kMaxCells = 536870911;
    // Entries a text colour lookup table may give at most.
    static constexpr int kMaxTableColors = 2000;

    // enable3d (the 3D view preference) has no effect.
    explicit Waterfall(QWidget* parent = nullptr, bool enable3d = false);
    ~Waterfall() override;

    // Recreates image and buffers and clears the frame. False when they
    // cannot be had: the widget then has a frame of 0 x 0 cells.
    bool setRange(int width, int height);
    // Value range of the shown direction over the flagged cells (recent: the
    // cells written in this frame), ignoring spikes.
    void getDataRange(int& min, int& max, bool recent) const;
    bool getValue(int x, int y, bool fwd, int* value) const;
    bool getValue(int x, int y, int* value) const;
    // True when neither the first nor the last row holds a value.
    bool getEmpty(bool fwd) const;
    // Display pixel to cell, unchecked.
    QPoint pix2ScanCoord(const QPoint& p) const;
    // toFrame: display pixel to scaled frame coordinates, else the reverse.
    void transformCoord(QPoint& p, bool toFrame) const;
    const QColor* getColorList(int* count) const;
    // Recolours the whole image from the shown direction.
    void paint();
    // Recolours one cell and arms the repaint timer.
    void paint(int x, int y);
    void setChanged();
    void freeBuffers();
    void startImageDrag();

    void setSelectionMode(SelectionMode mode);
    // Cuts the list to its first rectangle and adds grid markers from its
    // centre towards end, nx by ny points (the centre itself excluded).
    static void calcGrid(QVector<QRect>* list, QPoint end, int nx, int ny);
    static void normalizeRects(QVector<QRect>& list);
    static void normalizeRectsCenter(QVector<QRect>& list);

    // Reads a colour lookup table: 768 bytes (or 800 with a 32-byte header)
    // of red, green and blue planes, else text of three numbers a row, or
    // four with an index column when a caption precedes the numbers. False
    // for contents that give no table; colors is then untouched.
    static bool parseColorTable(const char* data, size_t size, std::vector<QColor>* colors);

    // State, for the frame display and tests.
    int getFrameWidth() const { return frameWidth; }
    int getFrameHeight() const { return frameHeight; }
    int getScale() const { return scale; }
    int getRotation() const { return rotation; }
    // Quarter turns shown, 0 to 3.
    int getQuarterTurns() const;
    int getGradStart() const { return gradStart; }
    int getGradEnd() const { return gradEnd; }
    double getColorScale() const { return colorScale; }
    bool getForwardShown() const { return values != nullptr && values == valuesFwd.get(); }
    bool getFixedColorCoding() const { return fixedColorCoding; }
    bool getFixXY() const { return fixXY; }
    bool getGridFixXY() const { return gridFixXY; }
    int getGridPointsX() const { return gridPointsX; }
    int getGridPointsY() const { return gridPointsY; }
    SelectionMode getSelectionMode() const { return selectionMode; }
    const SelectionList& getSelectionList() const { return selectionList; }
    // The unturned, unscaled image; null when none could be made.
    const QImage* getImage() const { return image.get(); }
    bool repaintPending() const;

signals:
    void selected(Waterfall::SelectionMode mode, const Waterfall::SelectionList& list);
    void encodeMetadata(QWidget** container);

public slots:
    void setScale(int scale);
    void setGradation(int start, int end);
    void setFull();
    void reset();
    void setValueFwd(int x, int y, int yOffset, int value);
    void setValueBwd(int x, int y, int yOffset, int value);
    void setDirection(bool forward);
    // Display pixel p to cell (x, y), always written; true with value when
    // the cell lies in the frame and holds a value.
    bool getValue(QPoint p, int& x, int& y, int& value) const;
    // Pointers stay owned by the widget, valid until the next setRange.
    void getBuffers(bool fwd, int** buffer, char** valid);
    void setColorCoding(int colorCoding);
    // False (table kept) for an unreadable or malformed file.
    bool setColorCoding(QString lutFile);
    void set3DMode(bool glEnable);
    QImage get3DImage(QPoint* pos = nullptr);
    void selectionZoom(double factor);
    void setFixXY(bool fix);
    // rot in 1/65536 of a full turn.
    void setRotation(int rot);
    QPoint retransformCoord(QPoint p) const;
    QRect retransformCoord(QRect r) const;
    void gridPointsXChanged(int points);
    void gridPointsYChanged(int points);
    void gridFixXy(bool on);
    void setFixedColorCoding(bool on);
    void paintSelection();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct FreeDeleter {
        void operator()(void* p) const;
    };
    template <typename T>
    using Buffer = std::unique_ptr<T[], FreeDeleter>;

    void setValue(bool fwd, int x, int y, int yOffset, int value);
    void setTable(std::vector<QColor> colors);
    void updateColorScale();
    void updateSize();
    QRgb colorOf(int v) const;
    // The marker of a point: 10 x 10 pixels, px - 4 ... px + 5.
    static QRect marker(QPoint p);
    static QRect centered(const QRect& r, QPoint p);
    void emitSelection();

    std::unique_ptr<QImage> image;
    QTimer* repaintTimer = nullptr;
    std::vector<QColor> colorList;
    std::vector<QRgb> rgbList;  // colorList as pixel values, for painting
    SelectionList selectionList;
    SelectionMode selectionMode = 0;
    int gradStart = 0;
    int gradEnd = 100;
    int frameWidth = 0;
    int frameHeight = 0;
    int scale = 1;
    int colorCount = 256;
    int* values = nullptr;
    Buffer<int> valuesFwd, valuesBwd;
    char* valid = nullptr;
    Buffer<char> validFwd, validBwd;
    char* fresh = nullptr;
    Buffer<char> freshFwd, freshBwd;
    double colorScale = 1.0;
    bool fixXY = false;
    bool gridFixXY = false;
    int rotation = 0;
    int gridPointsX = 5;
    int gridPointsY = 2;
    bool fixedColorCoding = false;
};
