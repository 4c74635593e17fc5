#pragma once
// WaterfallPlugin ("Frame Display") shows a channel as a colour-coded image
// z(x, y), line after line, with the forward and the backward lines in frames
// of their own, one of them shown. It keeps what it needs of the channel's
// metadata, writes the samples straight into the frame image widget's
// buffers, passes every call on unchanged and fires its snapshot manager's
// display-frame-complete trigger when a frame is done. GUI thread only.

#include <QImage>
#include <QPointer>
#include <QString>
#include <memory>

#include "display/framework/gplugin.h"
#include "display/framework/snapshotprovider.h"
#include "display/views/waterfall.h"

class ColorGauge;
class GaugeLabel;
class GPluginWidget;
class QAction;
class QActionGroup;
class QIODevice;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class Savable;
class SnapshotMgr;
class SubstituteWidget;
class UnitEdit;
class WaterfallGridDlg;

class PLOTDECK_EXPORT WaterfallPlugin : public GPlugin, public SnapshotProvider {
    Q_OBJECT

public:
    // What the display keeps of the channel's metadata; copied whole into a snapshot.
    struct WaterfallMeta {
        int dataOrder = GPlugin::Linear;
        int dataTrigger = GPlugin::Scan;
        int unitX = 128;
        int unitVal = 128;
        int rangeX = 260;
        int rangeY = 260;
        int offsetX = 0;
        int offsetY = 0;
        int physX = -1;
        int physY = -1;
        int rotation = 0;  // 1/65535 of a full turn
        int offsetVal = 0;
        double rotSin = 0.0;
        double rotCos = 1.0;
        double valFactor = 1e-4;  // physical value of one raw count
        int scanSpeed = 0;
    };

    WaterfallPlugin(QWidget* parent, QString name);
    ~WaterfallPlugin() override;

    QWidget* getWidget() override;
    int getStretch() override { return 5; }
    QString getToolTip(const QPoint& pos) const override;
    void setOption(QString key, QString value) override;
    void init() override;
    void setDataOrder(GPlugin::DataOrder order) override;
    // Throws OomError (empty text) when the widget cannot hold the frame.
    void setDataRangeX(int points) override;
    void setDataRangeY(int lines) override;
    void setDataOffsetX(int offset) override;
    void setDataOffsetY(int offset) override;
    void setDataOffsetVal(int offset) override;
    void setDataPhysX(int phys) override;
    void setDataPhysY(int phys) override;
    void setDataPhysVal(int phys) override;
    void setDataTrigger(GPlugin::DataTrigger trigger) override;
    void setDataRotation(int rotation) override;
    void setDataUnitX(int unit) override;
    void setDataUnitVal(int unit) override;
    void setFixXY(bool fix) override;
    void setDataScanSpeed(int speed) override;
    void setData(const int* data, int count, int index) override;
    SnapshotMgr* getSnapshotManager() const override { return snapshotMgr; }

    // Throws OomError (empty text) when the frame cannot be copied.
    SnapshotBuffer* snapshotData(int types) override;
    // Images (type 1) and ASCII frames (type 8) of each direction that has
    // data, forward first; stops at the first file that fails.
    bool saveSnapshot(QString base, int types, const SnapshotBuffer* buffer,
                      QString* message) override;
    void provokeFullTrigger() override;
    void postMessage(QString text, int displayTime, int severity) override;
    // Write fileName as a new file; buffer null means the live display.
    bool saveSnapshotAsc(const SnapshotBuffer* buffer, QString fileName, bool forward);
    bool saveSnapshotImg(const SnapshotBuffer* buffer, QString fileName, bool forward,
                         QString format);
    // The display as on screen, showing the given direction.
    QImage makeSnapshotImg(bool forward);

    // m = 0 or -1 becomes 1 from a shrunk step, else -2.
    void magnificate(int step);
    void rescaleEditBox(UnitEdit* edit);
    // The gradation limits take the width of the widest value in unit.
    void fitGradationEdits(const QString& unit);
    // Frame pixel to physical point: the frame centre is the origin, y grows upwards.
    QPoint pixelToPhys(const QPoint& pixel, bool rotate) const;
    QRect pixelToPhys(const QRect& pixels, bool rotate) const;

    // State, for tests.
    const WaterfallMeta& getMeta() const { return meta; }
    Waterfall* getWaterfall() const { return waterfall; }
    int getZoom() const;
    int getChunksSinceTrigger() const { return chunksSinceTrigger; }
    // Display-frame-complete triggers fired so far.
    int getFrameTriggers() const { return frameTriggers; }
    bool getSendCoordToPeers() const { return sendCoordToPeers; }
    UnitEdit* getGradMinEdit() const { return gradMinEdit; }
    UnitEdit* getGradMaxEdit() const { return gradMaxEdit; }
    QLabel* getZoomLabel() const { return zoomLabel; }
    QLabel* getScaleLabel() const { return scaleLabel; }
    GaugeLabel* getScaleBar() const { return scaleBar; }
    QPushButton* getButton(const QString& which) const;
    WaterfallGridDlg* getGridDialog() const { return gridDialog; }
    QMenu* getColorMenu() const { return colorMenu; }
    QMenu* getMenu() const { return menu; }
    QScrollArea* getScrollArea() const { return scrollArea; }
    GPluginWidget* getFrame() const { return frame; }
    Savable* getSavable(const QString& which) const;
    int getGridPointsX() const { return gridPointsX; }
    int getGridPointsY() const { return gridPointsY; }
    const Waterfall::SelectionList& getSelection() const { return selection; }
    int getSelectedAngle() const { return selectedAngle; }

public slots:
    void zoomIn();
    void setRgSelect(bool on);
    void setAgSelect(bool on);
    void setPtSelect(bool on);
    void setLsSelect(bool on);
    void setGrSelect(bool on);
    void onSelection(Waterfall::SelectionMode mode, const Waterfall::SelectionList& list);
    void acceptSelection();
    void zoomOut();
    void setDirection(bool fwd);
    void showToolbar(bool show);
    void updateZoomLb();
    void updateGauge();
    void gradEdited();
    void setGradation(int min, int max);
    void resetGradation();
    // "Grayscale", "Spectrum", or a lookup table beside the program (.lut, then .col).
    bool setColorCoding(QString name);
    void savableChanged(QString name, QString value);
    // Grayscale, Spectrum and the lookup files beside the program, by base name.
    void updateColorMenu();
    void gridPointsXChanged(int pointsX);
    void gridPointsYChanged(int pointsY);
    void encodeMetadata(QWidget** widget);
    // pos in global coordinates, as the frame asks for the menu.
    void popupMenu(const QPoint& pos);
    void set3dMode(bool show3d);
    void matchSizeToContents();
    void renameView();

private:
    void enableSelectionButtons();
    void switchMode(int mode, QPushButton* own, bool on);
    void rangeChanged();
    void frameComplete();
    bool writeImage(const SnapshotBuffer* buffer, bool forward, const QString& format,
                    QIODevice& dev);
    bool writeAsc(const SnapshotBuffer* buffer, bool forward, QIODevice& dev);

    WaterfallMeta meta;
    bool lastFrameParity = false;
    int chunksSinceTrigger = 1;
    int frameTriggers = 0;
    int selectedAngle = 0;
    Waterfall::SelectionList selection;
    int gridPointsX = 0;
    int gridPointsY = 0;
    bool sendCoordToPeers = false;
    Savable* magnification = nullptr;
    Savable* colorCoding = nullptr;
    Savable* scanDirection = nullptr;
    Savable* showSelTools = nullptr;
    SnapshotMgr* snapshotMgr = nullptr;

    QPointer<SubstituteWidget> placeholder;  // gone with the parent when that goes first
    GPluginWidget* frame = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* contentWidget = nullptr;
    QWidget* imageFrame = nullptr;
    Waterfall* waterfall = nullptr;
    GaugeLabel* scaleBar = nullptr;
    QLabel* scaleLabel = nullptr;
    ColorGauge* colorGauge = nullptr;
    QLabel* gradMaxLabel = nullptr;
    QLabel* gradMinLabel = nullptr;
    QLabel* directionLabel = nullptr;
    QLabel* zoomLabel = nullptr;
    QWidget* gradationBar = nullptr;
    UnitEdit* gradMinEdit = nullptr;
    QPushButton* autoButton = nullptr;
    UnitEdit* gradMaxEdit = nullptr;
    QPushButton* directionButton = nullptr;
    QWidget* toolBar = nullptr;
    QPushButton* zoomInButton = nullptr;
    QPushButton* zoomOutButton = nullptr;
    QPushButton* rangeButton = nullptr;
    QPushButton* angleButton = nullptr;
    QPushButton* centerButton = nullptr;
    QPushButton* pathButton = nullptr;
    QPushButton* gridButton = nullptr;
    QPushButton* acceptButton = nullptr;
    QMenu* menu = nullptr;
    QAction* zoomInAction = nullptr;
    QAction* zoomOutAction = nullptr;
    QAction* showToolsAction = nullptr;
    QAction* detachAction = nullptr;
    std::unique_ptr<double[]> dragArea;  // the frame widget's drag metadata
    QMenu* colorMenu = nullptr;
    QActionGroup* colorGroup = nullptr;
    WaterfallGridDlg* gridDialog = nullptr;
};

// The copy of a frame display handed to its snapshot manager.
class PLOTDECK_EXPORT WaterfallSnBuffer : public SnapshotBuffer {
public:
    ~WaterfallSnBuffer() override;

    WaterfallPlugin::WaterfallMeta meta;
    bool fwdHasData = false;
    bool bwdHasData = false;
    // 2 x rangeX x rangeY cells, forward then backward, row by row; null
    // when no data were asked for.
    std::unique_ptr<int[]> frameValues;
    std::unique_ptr<char[]> frameValid;
    QImage fwdImage;  // null unless a picture was asked for
    QImage bwdImage;
};
