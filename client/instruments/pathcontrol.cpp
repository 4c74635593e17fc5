/*
 * Keeps a scanner path or grid as points in units of 10 pm and moves it between description files,
 * a text list and the server. Loading parses a file into a Description seeded with the present
 * state, sends the values as they are read, takes the result over and sends PathMode last. Server
 * values arrive through special and specialIndex and overwrite the same fields; of these only
 * PathMode redraws the list. The list text is also what gets saved, so the texts built in
 * actualizeList and the tags parsed in readDescription must stay in step.
 */
#include "client/instruments/pathcontrol.h"

#include <QBuffer>
#include <QDir>
#include <QGridLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSpacerItem>
#include <QWidget>
#include <cmath>

#include "base/error.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "client/controls/images/fileopen.xpm"
#include "client/instruments/images/filesave.xpm"
#include "client/instruments/images/recstop.xpm"
#include "client/instruments/textlines.h"
#include "client/panels/regularfile.h"
#include "client/panels/xpmstore.h"
#include "util/led.h"
#include "util/qthelpers.h"

namespace {

const char* const kFilter = "Path Description (*.txt)";

// The text before the first colon and the text after it, up to a second colon.
bool splitTag(const QString& line, QString* tag, QString* rest) {
    // A line without a colon leaves both outputs untouched. "Top Left: 1; 2: old" gives the tag
    // "Top Left" and the rest " 1; 2"; blanks are kept, so callers trim where they need to.
    const int colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0) return false;
    *tag = line.left(colon);
    *rest = line.section(QLatin1Char(':'), 1, 1);
    return true;
}

bool toNumber(const QString& text, double* out) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool readPoint(const QString& text, int unitFactor, PathControl::Point* p) {
    const int semicolon = text.indexOf(QLatin1Char(';'));
    if (semicolon < 0) return false;
    double x, y;
    // Both numbers go into q first, so that a good x followed by a bad y leaves *p as it was.
    PathControl::Point q;
    if (!toNumber(text.left(semicolon), &x) || !toNumber(text.mid(semicolon + 1), &y) ||
        !PathControl::valueToPm(x, unitFactor, &q.x) ||
        !PathControl::valueToPm(y, unitFactor, &q.y))
        return false;
    *p = q;
    return true;
}

void skipped(const QString& source, int line, const char* reason) {
    traceError(false, "Path file %s line %d %s, skipped", qth_q2s(source).c_str(), line, reason);
}

void storeAt(std::vector<PathControl::Point>& points, int index, const PathControl::Point& p) {
    // Growing fills the gap with zero points: index 2 stored into an empty vector gives three
    // points, the first two at 0; 0.
    if (static_cast<int>(points.size()) <= index) points.resize(index + 1);
    points[index] = p;
}

}  // namespace

PathControl::PathControl(const QString&, QWidget* parent) : Control(parent, QString()) {
    widget = new QWidget(parent);
    auto* grid = new QGridLayout(widget);
    qth_setLayoutParams(grid, 2, 2);

    listWidget = new QListWidget(widget);
    listWidget->setSelectionMode(QAbstractItemView::NoSelection);
    listWidget->setMinimumSize(150, 260);
    listWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    grid->addWidget(listWidget, 0, 0, 10, 2);

    struct ButtonRow {
        const char* tip;
        const char* const* xpm;
    };
    // The order fixes the indexes that the connections below and the accessors such as
    // loadButton() use.
    const ButtonRow rows[5] = {
        {"Load path list", fileopen},
        {"Save path list", filesave_xpm},
        {"Clear path list", xpmStoreRetreiveXpm(QStringLiteral("delete.xpm"))},
        {"Start execution of path", xpmStoreRetreiveXpm(QStringLiteral("scanstart.xpm"))},
        {"Stop execution of path", recstop_xpm},
    };
    for (int i = 0; i < 5; ++i) {
        buttons[i] = new QPushButton(qth_makeIcon(rows[i].xpm), QString(), widget);
        buttons[i]->setToolTip(QString::fromLatin1(rows[i].tip));
        grid->addWidget(buttons[i], i, 2);
    }
    // The first button's preferred height serves as both sides of all five, which makes them equal
    // squares.
    const int side = buttons[0]->sizeHint().height();
    for (QPushButton* b : buttons) b->setFixedSize(side, side);

    statusLed = new Led(widget);
    statusLed->setColor(Led::red);
    statusLed->setToolTip(QStringLiteral("Execution of path in progress"));
    grid->addWidget(statusLed, 5, 2);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Expanding), 9, 2);

    connect(this, &Control::ackd, this, &PathControl::valueChanged);
    connect(this, &Control::ackdx, this, &PathControl::special);
    connect(this, &Control::ackdl, this, &PathControl::specialIndex);
    connect(buttons[0], &QPushButton::clicked, this, &PathControl::clickedLoadButton);
    connect(buttons[1], &QPushButton::clicked, this, &PathControl::clickedSaveButton);
    connect(buttons[2], &QPushButton::clicked, this, &PathControl::clickedClearButton);
    connect(buttons[3], &QPushButton::clicked, this, &PathControl::clickedGoButton);
    connect(buttons[4], &QPushButton::clicked, this, &PathControl::clickedStopButton);
}

PathControl::~PathControl() = default;

// ---- units and lines ----

bool PathControl::valueToPm(double value, int factor, int32_t* out) {
    // Rounded: the decimals a file holds are those of a whole number of units, which
    // the division by ten and the binary fraction put just below it as often as not.
    const double v = std::round(static_cast<double>(factor) * value / 10.0);
    // Tested before the cast, because converting a double outside the range of int32_t is
    // undefined. In units of 10 pm the limit lies near 21.47 mm. A value of 1.5 with factor 1000
    // gives 150.
    if (!std::isfinite(v) || v < -2147483648.0 || v > 2147483647.0) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

double PathControl::pmToValue(int32_t value, int factor) {
    // The factor 10.0 makes the product a double, so a large value cannot overflow: 150 with
    // factor 1000 gives 1.5.
    return static_cast<double>(value) * 10.0 / factor;
}

QString PathControl::valueToStr(double value, int factor) {
    // Three decimals for each step of a thousand above pm: none for pm, 3 for nm, 6 for um, 9 for
    // mm. One unit of 10 pm is then 0.010 nm or 0.000000010 mm, so no step is lost in the text.
    int decimals = 0;
    if (factor > 1)
        for (double f = 1; f < factor; f *= 1000) decimals += 3;
    return QString::number(value, 'f', decimals);
}

QString PathControl::UnitToStr(int factor) {
    switch (factor) {
        case 1:
            return QStringLiteral("pm");
        case 1000:
            return QStringLiteral("nm");
        case 1000000:
            return QStringLiteral("um");
        case 1000000000:
            return QStringLiteral("mm");
        default:
            return QString();
    }
}

bool PathControl::CheckStrUnit(const QString& line, int* factor) {
    QString tag, rest;
    if (!splitTag(line, &tag, &rest) || tag.trimmed().toLower() != QLatin1String("unit"))
        return false;
    const QString unit = rest.trimmed().toLower();
    // These must be factors UnitToStr knows. For another one it returns an empty text, which a
    // "Unit:" line with nothing after the colon would match.
    const int factors[] = {1, 1000, 1000000, 1000000000};
    for (int f : factors)
        if (unit == UnitToStr(f)) {
            *factor = f;
            return true;
        }
    return false;
}

bool PathControl::getCoordinates(const QString& line, int factor, Point* p) {
    return readPoint(line, factor, p);
}

bool PathControl::getTaggedCoordinates(const QString& line, int factor, QString* tag, Point* p) {
    QString t, rest;
    // The tag is handed out only when the point could be read as well, so a failure changes
    // neither output.
    if (!splitTag(line, &t, &rest) || !readPoint(rest, factor, p)) return false;
    *tag = t;
    return true;
}

// ---- the path description file ----

void PathControl::readDescription(QIODevice& in, const QString& source, Description& d,
                                  const Sender& send) {
    TextLineReader reader(in);
    QString line;
    if (reader.next(&line)) {
        // The first line is used up whether or not it is a keyword. After an unknown one the
        // pathMode given by the caller decides how the rest is read.
        const QString keyword = line.toLower();
        if (keyword == QLatin1String("path"))
            d.pathMode = 1;
        else if (keyword == QLatin1String("grid"))
            d.pathMode = -1;
        else
            skipped(source, reader.lineNumber(), "is neither \"Path\" nor \"Grid\"");
    }
    // With no form known, neither from the file nor from the caller, d keeps its old points and
    // nothing is sent.
    if (d.pathMode <= 0 && d.pathMode != -1) return;
    d.points.clear();
    // The second line is used up as the unit line even when it is none; the unit already in d then
    // stays in force.
    if (reader.next(&line) && !CheckStrUnit(line, &d.unitFactor))
        skipped(source, reader.lineNumber(), "is no unit line");

    if (d.pathMode > 0) {
        // Counts accepted points only, so the indexes sent run without gaps across skipped lines.
        int taken = 0;
        // The count is tested before the read: after the last allowed point no further line is
        // taken, and atEnd below can tell whether something is left.
        while (taken < kMaxPoints && reader.next(&line)) {
            QString tag;
            Point p;
            if (line.trimmed().isEmpty()) {
                skipped(source, reader.lineNumber(), "is blank");
            } else if (getTaggedCoordinates(line, d.unitFactor, &tag, &p)) {
                // A separate case only for a clearer trace. getCoordinates would refuse "a: 1; 2"
                // too, since "a: 1" is no number.
                skipped(source, reader.lineNumber(), "is tagged");
            } else if (!getCoordinates(line, d.unitFactor, &p)) {
                skipped(source, reader.lineNumber(), "holds no point");
            } else {
                d.points.push_back(p);
                send(QStringLiteral("CoordX"), taken, p.x);
                send(QStringLiteral("CoordY"), taken, p.y);
                ++taken;
            }
        }
        if (!reader.atEnd())
            traceError(false, "Path file %s has more than %d points, the rest is not read",
                       qth_q2s(source).c_str(), kMaxPoints);
        // The mode of a path is its number of points. A file without one usable point therefore
        // ends with 0, which means no path.
        d.pathMode = taken;
        return;
    }

    // The grid: two counts and three corners, each corner kept at its own index,
    // as the server's echo of it stores it.
    static const char* const corners[] = {"bottom left", "bottom right", "top left"};
    // Skipped lines count towards the eight as well. The five known tags may come in any order,
    // and a repeated one overwrites the earlier value.
    for (int k = 0; k < 8 && reader.next(&line); ++k) {
        QString tag, rest;
        Point p;
        if (!splitTag(line, &tag, &rest)) {
            skipped(source, reader.lineNumber(), "has no tag");
            continue;
        }
        // Only the case is evened out; a blank before the colon makes the tag an unknown one.
        const QString key = tag.toLower();
        if (key == QLatin1String("points x") || key == QLatin1String("points y")) {
            bool ok = false;
            int n = rest.trimmed().toInt(&ok);
            // A count that is no whole number becomes 0, which is then stored and sent like any
            // other.
            if (!ok) n = 0;
            const bool x = key.endsWith(QLatin1Char('x'));
            (x ? d.gridPointsX : d.gridPointsY) = n;
            send(x ? QStringLiteral("GridPointsX") : QStringLiteral("GridPointsY"), 0, n);
            continue;
        }
        int corner = -1;
        for (int c = 0; c < 3; ++c)
            if (key == QLatin1String(corners[c])) corner = c;
        if (corner < 0) {
            skipped(source, reader.lineNumber(), "has an unknown tag");
        } else if (!getTaggedCoordinates(line, d.unitFactor, &tag, &p)) {
            skipped(source, reader.lineNumber(), "holds no point");
        } else {
            storeAt(d.points, corner, p);
            send(QStringLiteral("CoordX"), corner, p.x);
            send(QStringLiteral("CoordY"), corner, p.y);
        }
    }
    if (!reader.atEnd())
        traceError(false, "Path file %s has more than eight grid lines, the rest is not read",
                   qth_q2s(source).c_str());
}

// ---- state ----

void PathControl::setPathMode(int n) {
    // Above 0, n is a number of points; -1 is the grid and 0 no path. Surplus points are cut off
    // so that a shorter path does not keep the tail of a longer one. Missing ones are not made up
    // here, as setCoordX and setCoordY add them. For -1 the points stay, since the corners are the
    // first three.
    if (n > kMaxPoints) n = kMaxPoints;
    pathMode = n;
    if (n >= 0 && static_cast<int>(points.size()) > n) points.resize(n);
    actualizeList();
}

QStringList PathControl::listLines() const {
    QStringList lines;
    for (int i = 0; i < listWidget->count(); ++i) lines << listWidget->item(i)->text();
    return lines;
}

// Rebuilds the whole list from the fields; a mode that is neither above 0 nor -1 leaves it empty.
// In nm, a path of the single point 150, 200 reads "Path", "Unit: nm", "1.500; 2.000".
void PathControl::actualizeList() {
    listWidget->clear();
    const auto pointText = [&](const Point& p) {
        return valueToStr(pmToValue(p.x, unitFactor), unitFactor) + QStringLiteral("; ") +
               valueToStr(pmToValue(p.y, unitFactor), unitFactor);
    };
    const QString unit = QStringLiteral("Unit: ") + UnitToStr(unitFactor);
    const int held = static_cast<int>(points.size());
    // Only points the control holds are shown: a count can come before its points.
    if (pathMode > 0) {
        listWidget->addItem(QStringLiteral("Path"));
        listWidget->addItem(unit);
        for (int i = 0; i < pathMode && i < held; ++i) listWidget->addItem(pointText(points[i]));
    } else if (pathMode == -1) {
        listWidget->addItem(QStringLiteral("Grid"));
        listWidget->addItem(unit);
        listWidget->addItem(QStringLiteral("Points X: %1").arg(gridPointsX));
        listWidget->addItem(QStringLiteral("Points Y: %1").arg(gridPointsY));
        // In the order of the corner indexes 0 to 2 of readDescription, which compares these tags
        // in lower case.
        const char* const tags[] = {"Bottom Left: ", "Bottom Right: ", "Top Left: "};
        for (int i = 0; i < 3 && i < held; ++i)
            listWidget->addItem(QLatin1String(tags[i]) + pointText(points[i]));
    }
}

void PathControl::setCoordX(int i, int v) {
    // The index is checked before it sizes the vector. A point created here has y at 0 until
    // setCoordY supplies it. The list is not redrawn; the next setPathMode shows the change.
    if (i < 0 || i >= kMaxPoints) return;
    if (static_cast<int>(points.size()) <= i) points.resize(i + 1);
    points[i].x = v;
}

void PathControl::setCoordY(int i, int v) {
    // The same bounds as in setCoordX. Each of the two writes its own half of the point, so they
    // may come in either order.
    if (i < 0 || i >= kMaxPoints) return;
    if (static_cast<int>(points.size()) <= i) points.resize(i + 1);
    points[i].y = v;
}

void PathControl::setStatusLed(int status) {
    statusLed->setColor(status == 0 ? Led::off : status > 0 ? Led::green : Led::red);
}

// ---- values from the server ----

void PathControl::valueChanged(int) {}

// The grid counts and the origin are only stored: the counts show at the next redraw, and the
// origin is used when clickedGoButton sends the points. Unknown names are ignored.
void PathControl::special(const QString& name, int value) {
    if (name == QLatin1String("GridPointsX"))
        gridPointsX = value;
    else if (name == QLatin1String("GridPointsY"))
        gridPointsY = value;
    else if (name == QLatin1String("PathMode"))
        setPathMode(value);
    else if (name == QLatin1String("PathStatus"))
        setStatusLed(value);
    else if (name == QLatin1String("PathOriginX"))
        originX = value;
    else if (name == QLatin1String("PathOriginY"))
        originY = value;
}

void PathControl::specialIndex(const QString& name, int index, int length, int* values) {
    // An acknowledgement without a value word names a point but carries none.
    if (length < UC_ACK_VALUE_LEN) return;
    if (name == QLatin1String("CoordX"))
        setCoordX(index, values[0]);
    else if (name == QLatin1String("CoordY"))
        setCoordY(index, values[0]);
}

// ---- buttons ----

void PathControl::sendAt(const QString& name, int index, int value) {
    setSlot(name, index, &value, 1);
}

void PathControl::clickedClearButton() {
    // The points stay in the vector, but in mode 0 the list shows none of them and clickedGoButton
    // returns at once.
    pathMode = 0;
    setSlot(QStringLiteral("PathMode"), 0);
    actualizeList();
}

void PathControl::clickedGoButton() {
    if (pathMode == 0 || pathMode < -1) return;
    // A grid is given by its three corners, whatever its counts are.
    const int count = pathMode == -1 ? 3 : pathMode;
    // Guards the indexing below. The mode can run ahead of the coordinates: after a PathMode of 5
    // with only three points received, nothing is sent.
    if (static_cast<int>(points.size()) < count) {
        traceError(false, "Path of %d points not started, only %d are known", count,
                   static_cast<int>(points.size()));
        return;
    }
    if (pathMode == -1) {
        sendAt(QStringLiteral("GridPointsX"), 0, gridPointsX);
        sendAt(QStringLiteral("GridPointsY"), 0, gridPointsY);
    }
    for (int i = 0; i < count; ++i) {
        // The origin is taken off only in what is sent, and the stored points keep their values: x
        // 150 with an origin of 100 goes out as 50.
        sendAt(QStringLiteral("PathCoordX"), i, points[i].x - originX);
        sendAt(QStringLiteral("PathCoordY"), i, points[i].y - originY);
    }
    // Follows the points, with PathControl last because its value starts the run: the number of
    // points for a path, -1 for the grid. A 0 at the same address stops it, as in
    // clickedStopButton.
    sendAt(QStringLiteral("PathPrepare"), 0, 1);
    sendAt(QStringLiteral("PathControl"), 0, pathMode);
}

void PathControl::clickedStopButton() {
    sendAt(QStringLiteral("PathControl"), 0, 0);
}

void PathControl::clickedLoadButton() {
    const QString path = qth_getOpenFileName(widget, QStringLiteral("Choose a File"),
                                             QDir::homePath(), QLatin1String(kFilter));
    if (path.isEmpty()) return;
    // Read whole and only from a regular file: a FIFO would block the GUI thread.
    QByteArray bytes;
    if (readRegularFile(path, &bytes) != RegularFile::Read) {
        qth_critical(widget, QStringLiteral("I/O Error"),
                     QString::fromStdString(FileOpenError(path.toStdString(), false).toString()));
        return;
    }
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    // Seeded with the present state, so that whatever the file leaves out keeps its value: the
    // mode without a keyword, the unit without a unit line, a grid count that is not given.
    Description d;
    d.pathMode = pathMode;
    d.unitFactor = unitFactor;
    d.gridPointsX = gridPointsX;
    d.gridPointsY = gridPointsY;
    d.points = points;
    readDescription(file, path, d, [this](const QString& name, int index, int value) {
        sendAt(name, index, value);
    });
    pathMode = d.pathMode;
    unitFactor = d.unitFactor;
    gridPointsX = d.gridPointsX;
    gridPointsY = d.gridPointsY;
    points = std::move(d.points);
    actualizeList();
    // Comes after the coordinates sent by readDescription. A control that receives the values in
    // this order redraws its list, in setPathMode, with the new points already in place.
    setSlot(QStringLiteral("PathMode"), pathMode);
}

void PathControl::clickedSaveButton() {
    QString path = qth_getSaveFileName(widget, QStringLiteral("Choose a File"), QDir::homePath(),
                                       QLatin1String(kFilter));
    if (path.isEmpty()) return;
    if (!path.contains(QLatin1Char('.'))) path += QStringLiteral(".txt");
    // Saves the lines as shown, so the numbers carry the unit and decimals of the list, in the
    // form readDescription takes.
    const QString error = saveTextLines(path, listLines());
    if (!error.isEmpty()) qth_critical(widget, QStringLiteral("I/O Error"), error);
}
