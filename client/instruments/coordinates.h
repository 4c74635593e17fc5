#pragma once
// A CoordSystem is one frame of a family of nested two-dimensional frames: it sits
// in its parent at an origin, turned by an angle (radians, counter-clockwise with
// y up) and scaled uniformly, and carries one rectangle in its own coordinates.
// Points, polygons, rectangles and a painter are carried between any two frames,
// also of different chains, through the common plane the root frames sit in.
// A plain value: copy freely; the parent is borrowed and must outlive the frame.
// Nothing is cached, every conversion walks the chain anew.

#include <QPointF>
#include <QPolygonF>
#include <QRectF>

class QPainter;

class CoordSystem {
public:
    explicit CoordSystem(const CoordSystem* parent = nullptr, const QPointF& origin = QPointF(),
                         double angle = 0, double scale = 1);
    // A full copy, parent included (as clone()).
    CoordSystem(const CoordSystem& other) = default;
    // Copies placement and rect but keeps this frame's own parent.
    CoordSystem& operator=(const CoordSystem& other);
    // Copies everything, the parent included.
    CoordSystem& clone(const CoordSystem& other);

    // Placement in the parent.
    void move(const QPointF& origin);
    // Shifts the origin so that the centre of the rect lies at p (parent coordinates).
    void moveCenter(const QPointF& p);
    // Sets the absolute angle a; the local point c keeps its place in the parent.
    void rotate(double a, const QPointF& c);
    void rotateCenter(double a);
    void scale(double s);

    // absolute: in the common plane of the root frames, angles summed, scales multiplied.
    QPointF getOrigin(bool absolute = false) const;
    double getAngle(bool absolute = false) const;
    double getScale(bool absolute = false) const;
    const CoordSystem* getParent() const { return _parent; }

    // This frame when it is ancestor, else the frame of this chain whose parent is
    // ancestor; the root of the chain when ancestor is not met.
    const CoordSystem* findNextAncestor(const CoordSystem* ancestor) const;
    // The same placement in the common plane, expressed as a child of target
    // (a root frame when target is null); the rect is kept.
    CoordSystem reparent(const CoordSystem* target) const;

    QPointF transformToParent(const QPointF& p) const;
    QPointF transformFromParent(const QPointF& q) const;
    QPointF transformTo(const QPointF& p, const CoordSystem* target) const;
    QPolygonF transformTo(const QPolygonF& polygon, const CoordSystem* target) const;
    // The corners (x, y), (x, y + h), (x + w, y + h), (x + w, y), in this order.
    QPolygonF transformTo(const QRectF& r, const CoordSystem* target) const;
    // Appends to the painter's transform the mapping from this frame into the
    // device pixels, target being the frame of those pixels with y up and its
    // origin in the bottom row. With flip false a picture drawn at (0, 0) in the
    // rect's size covers the rect upright.
    void transformTo(QPainter& painter, const CoordSystem* target, bool flip) const;

    const QRectF& getRect() const { return _rect; }
    void setRect(const QRectF& r);
    // The centre of the new rect lies where the centre of the old one lay.
    void setRectKeepCenter(const QRectF& r);
    // The axis-parallel bounding box of the rect in the parent.
    QRectF getEnvelopeInParent() const;
    // Whether the parent's rect holds the envelope; never for a root frame.
    bool checkRectInParentRect() const;
    // The origin (shifted by whole units) that brings the envelope inside the
    // parent's rect; the frame itself is not changed.
    QPointF moveRectInParentRect() const;
    // The axis-parallel bounding box, in target, of the local rectangle r.
    QRectF calcEnvelope(const QRectF& r, const CoordSystem* target) const;

    // Placement and rect equal within Qt's point and rectangle tolerances (scale
    // and angle exactly); the parent is not compared.
    bool operator==(const CoordSystem& other) const;

private:
    const CoordSystem* _parent;  // not owned
    QPointF _origin;
    QRectF _rect;
    double _angle;
    double _scale;
};
