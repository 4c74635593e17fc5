/*
 * Places nested frames in one another and converts points, shapes and painters between them. Each
 * frame maps a local point p to its parent as origin + scale * R(angle) * p. Conversion to another
 * frame goes through reparent(), which climbs to the common plane and comes down the target's
 * chain, giving a single frame whose transformToParent() does the whole step. The methods that
 * hold a point still while turning or resizing work by correcting the origin with that same
 * formula.
 */
#include "client/instruments/coordinates.h"

#include <QPaintDevice>
#include <QPainter>
#include <cmath>

namespace {

QPointF centerOf(const QRectF& r) {
    return QPointF(r.x() + r.width() / 2, r.y() + r.height() / 2);
}

// R(a) · p
QPointF turned(const QPointF& p, double a) {
    // With y up a positive angle turns counter-clockwise: (1, 0) turned by a quarter turn becomes
    // (0, 1).
    const double c = std::cos(a);
    const double s = std::sin(a);
    return QPointF(p.x() * c - p.y() * s, p.x() * s + p.y() * c);
}

}  // namespace

CoordSystem::CoordSystem(const CoordSystem* parent, const QPointF& origin, double angle,
                         double scale)
    : _parent(parent), _origin(origin), _rect(0, 0, 0, 0), _angle(angle), _scale(scale) {}

CoordSystem& CoordSystem::operator=(const CoordSystem& other) {
    // The parent is left out on purpose of the contract: assigning a placement must not move this
    // frame to another chain. clone() adds the parent.
    _origin = other._origin;
    _rect = other._rect;
    _angle = other._angle;
    _scale = other._scale;
    return *this;
}

CoordSystem& CoordSystem::clone(const CoordSystem& other) {
    *this = other;
    _parent = other._parent;
    return *this;
}

void CoordSystem::move(const QPointF& origin) {
    _origin = origin;
}

void CoordSystem::moveCenter(const QPointF& p) {
    // The centre's present image is subtracted from p. With angle 0, scale 1, origin (0, 0) and a
    // 10 by 10 rect at (0, 0), p = (20, 20) gives the origin (15, 15).
    _origin += p - transformToParent(centerOf(_rect));
}

void CoordSystem::rotate(double a, const QPointF& c) {
    // The old image of c minus its new one is what the origin has to make up, so this runs before
    // _angle changes. For c = (1, 0), scale 2 and a quarter turn from 0, the origin moves by (2,
    // 0) - (0, 2) = (2, -2).
    _origin += _scale * turned(c, _angle) - _scale * turned(c, a);
    _angle = a;
}

void CoordSystem::rotateCenter(double a) {
    rotate(a, centerOf(_rect));
}

void CoordSystem::scale(double s) {
    // The origin stays put, so the centre of the rect generally moves.
    _scale = s;
}

QPointF CoordSystem::getOrigin(bool absolute) const {
    if (!absolute) return _origin;
    QPointF p(0, 0);
    // The local zero point is carried up frame by frame; the first step yields _origin itself.
    for (const CoordSystem* f = this; f; f = f->_parent) p = f->transformToParent(p);
    return p;
}

double CoordSystem::getAngle(bool absolute) const {
    if (!absolute) return _angle;
    double a = 0;
    for (const CoordSystem* f = this; f; f = f->_parent) a += f->_angle;
    return a;
}

double CoordSystem::getScale(bool absolute) const {
    if (!absolute) return _scale;
    double s = 1;
    for (const CoordSystem* f = this; f; f = f->_parent) s *= f->_scale;
    return s;
}

const CoordSystem* CoordSystem::findNextAncestor(const CoordSystem* ancestor) const {
    if (this == ancestor) return this;
    // With a null ancestor the walk ends at the root, which reparent() uses as its first step
    // down.
    const CoordSystem* f = this;
    while (f->_parent && f->_parent != ancestor) f = f->_parent;
    return f;
}

CoordSystem CoordSystem::reparent(const CoordSystem* target) const {
    // Angles simply subtract and scales divide because scaling is uniform and so commutes with
    // turning. The target's absolute scale must not be 0.
    const double angle = getAngle(true) - (target ? target->getAngle(true) : 0);
    const double scale = getScale(true) / (target ? target->getScale(true) : 1);
    QPointF w = getOrigin(true);
    if (target) {
        // Down from the common plane to the target, one frame at a time.
        const CoordSystem* previous = nullptr;
        const CoordSystem* f;
        do {
            // For a chain root, A, target the passes yield root, A, target. A target that is
            // itself a root is done in one pass.
            f = target->findNextAncestor(previous);
            w = f->transformFromParent(w);
            previous = f;
        } while (f != target);
    }
    CoordSystem result(target, w, angle, scale);
    result._rect = _rect;
    return result;
}

QPointF CoordSystem::transformToParent(const QPointF& p) const {
    return _origin + _scale * turned(p, _angle);
}

QPointF CoordSystem::transformFromParent(const QPointF& q) const {
    // The steps of transformToParent() are undone in reverse order: origin, scale, then the turn
    // by the negative angle. A scale of 0 has no inverse.
    const double u = (q.x() - _origin.x()) / _scale;
    const double v = (q.y() - _origin.y()) / _scale;
    const double c = std::cos(_angle);
    const double s = std::sin(-_angle);
    return QPointF(u * c - v * s, v * c + u * s);
}

QPointF CoordSystem::transformTo(const QPointF& p, const CoordSystem* target) const {
    return reparent(target).transformToParent(p);
}

QPolygonF CoordSystem::transformTo(const QPolygonF& polygon, const CoordSystem* target) const {
    // The chains are walked once for the whole polygon, not once per point.
    const CoordSystem n = reparent(target);
    QPolygonF out;
    out.reserve(polygon.size());
    for (const QPointF& p : polygon) out << n.transformToParent(p);
    return out;
}

QPolygonF CoordSystem::transformTo(const QRectF& r, const CoordSystem* target) const {
    QPolygonF corners;
    corners << QPointF(r.x(), r.y()) << QPointF(r.x(), r.y() + r.height())
            << QPointF(r.x() + r.width(), r.y() + r.height()) << QPointF(r.x() + r.width(), r.y());
    return transformTo(corners, target);
}

void CoordSystem::transformTo(QPainter& painter, const CoordSystem* target, bool flip) const {
    const CoordSystem n = reparent(target);
    const double degrees = n._angle * 180 / 3.141592653589793;
    const int h = painter.device() ? painter.device()->height() : 0;
    // Device rows count downward from 0, so y = 0 on a device 100 rows high lands in row 99.
    painter.translate(n._origin.x(), h - n._origin.y() - 1);
    // QPainter turns clockwise for positive degrees, hence the sign.
    painter.rotate(-degrees);
    if (!flip) {
        painter.scale(n._scale, n._scale);
        // This shift is in local units, as it follows the scaling; it puts the lower edge of a
        // picture of the rect's height on the frame's origin.
        painter.translate(0, -_rect.height());
    } else {
        painter.translate(0, h);
        painter.scale(n._scale, -n._scale);
    }
}

void CoordSystem::setRect(const QRectF& r) {
    _rect = r;
}

void CoordSystem::setRectKeepCenter(const QRectF& r) {
    // The old centre's place has to be taken before _rect changes. Growing a 10 by 10 rect at (0,
    // 0) to 20 by 20, unturned and at scale 1, moves the origin by (-5, -5).
    const QPointF before = transformToParent(centerOf(_rect));
    _rect = r;
    _origin += before - transformToParent(centerOf(r));
}

QRectF CoordSystem::getEnvelopeInParent() const {
    const double c = std::fabs(std::cos(_angle));
    const double s = std::fabs(std::sin(_angle));
    // Each side contributes its projection on the axis: a 4 by 2 rect turned a quarter turn gives
    // a box 2 wide and 4 high.
    const double w = _scale * (c * _rect.width() + s * _rect.height());
    const double h = _scale * (c * _rect.height() + s * _rect.width());
    const QPointF m = transformToParent(centerOf(_rect));
    return QRectF(m.x() - w / 2, m.y() - h / 2, w, h);
}

bool CoordSystem::checkRectInParentRect() const {
    // Qt's containment: edges may coincide, an empty rectangle is never inside.
    return _parent && _parent->_rect.contains(getEnvelopeInParent());
}

QPointF CoordSystem::moveRectInParentRect() const {
    const QRectF e = getEnvelopeInParent();
    const QRectF p = _parent ? _parent->_rect : QRectF();
    // In a parent from 0 to 100, an envelope from -3 to 7 moves by 3 and one from 95 to 105 by -5.
    // For an envelope wider than the parent the right edge decides.
    const double dx = std::min(std::max(p.x() - e.x(), 0.0), p.right() - e.right());
    const double dy = std::min(std::max(p.y() - e.y(), 0.0), p.bottom() - e.bottom());
    return _origin + QPointF(std::trunc(dx), std::trunc(dy));
}

QRectF CoordSystem::calcEnvelope(const QRectF& r, const CoordSystem* target) const {
    // The two diagonals together span the box. A unit square turned by 45 degrees has one diagonal
    // without width and one without height, and their union is the full box.
    const QPolygonF k = transformTo(r, target);
    // Qt's union takes a rectangle without width and height as empty.
    return QRectF(k[0], k[2]).normalized() | QRectF(k[1], k[3]).normalized();
}

bool CoordSystem::operator==(const CoordSystem& other) const {
    // QPointF and QRectF compare with the tolerances wanted here.
    return _origin == other._origin && _scale == other._scale && _angle == other._angle &&
           _rect == other._rect;
}
