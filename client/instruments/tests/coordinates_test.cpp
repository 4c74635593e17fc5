/*
 * Checks how CoordSystem frames map points, rectangles and painters along a chain of parents. Each
 * frame sits in its parent by an origin, an angle and a scale, and a null parent stands for the
 * plane that separate chains share. The tests go from single mappings to chains, then to moving,
 * turning and resizing a frame, its bounds in the parent, comparison and copying, and last to
 * pixels drawn through QPainter. Frames refer to their parent by address, so every test declares
 * the parent before the frames that hang on it.
 */
#include "client/instruments/coordinates.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

namespace {

constexpr double pi = 3.141592653589793;

// Compares the coordinates separately, so a failure shows which axis is off. The default tolerance
// absorbs the rounding of sine and cosine.
void expectNear(const QPointF& got, const QPointF& want, double tol = 1e-9) {
    EXPECT_NEAR(got.x(), want.x(), tol);
    EXPECT_NEAR(got.y(), want.y(), tol);
}

}  // namespace

TEST(CoordSystemMapping, RootAtIdentityMapsEveryPointToItself) {
    const CoordSystem root;
    const CoordSystem child(&root, QPointF(7, -3), 0.4, 2);
    // Neighbouring doubles near 1e9 lie about 1e-7 apart, so with a tolerance of 1e-9 the last
    // point must come back exactly.
    for (const QPointF& p : {QPointF(0, 0), QPointF(1.5, -2), QPointF(-1e9, 3e8)}) {
        expectNear(root.transformToParent(p), p);
        expectNear(root.transformFromParent(p), p);
        expectNear(root.transformTo(p, nullptr), p);
    }
    expectNear(child.getOrigin(true), QPointF(7, -3));
}

TEST(CoordSystemMapping, TurnsBeforeScalingAndShiftingAndInvertsExactly) {
    // The order shows in the numbers: (1, 0) turns to (0, 1), doubles to (0, 2) and shifts to (10,
    // 22). Likewise (0, 3) turns to (-3, 0), doubles to (-6, 0) and lands on (4, 20). Shifting
    // before the turn would give other points.
    const CoordSystem f(nullptr, QPointF(10, 20), pi / 2, 2);
    expectNear(f.transformToParent(QPointF(1, 0)), QPointF(10, 22));
    expectNear(f.transformToParent(QPointF(0, 3)), QPointF(4, 20));
    expectNear(f.transformFromParent(QPointF(4, 20)), QPointF(0, 3));
}

TEST(CoordSystemMapping, ChainsSumAnglesAndMultiplyScales) {
    const CoordSystem root(nullptr, QPointF(100, 0), pi / 2, 2);
    const CoordSystem mid(&root, QPointF(5, 0), pi / 4, 3);
    const CoordSystem leaf(&mid, QPointF(1, 1), -pi / 4, 0.5);
    // The true argument asks for the value accumulated over the whole chain: pi/2 + pi/4 - pi/4
    // for the angle and 2 * 3 * 0.5 = 3 for the scale. Without it the frame's own value comes
    // back.
    EXPECT_NEAR(leaf.getAngle(true), pi / 2, 1e-12);
    EXPECT_DOUBLE_EQ(leaf.getScale(true), 3);
    EXPECT_DOUBLE_EQ(leaf.getAngle(), -pi / 4);
    // (0, 0) of mid sits at root-local (5, 0), world (100, 10).
    expectNear(mid.getOrigin(true), QPointF(100, 10));
    // The result is the frame on leaf's chain whose parent is the one asked for, or leaf itself
    // when asked for itself. Null, and equally a frame that is not on the chain, yields the
    // topmost frame, so a caller cannot tell these two apart by the result.
    EXPECT_EQ(leaf.findNextAncestor(&root), &mid);
    EXPECT_EQ(leaf.findNextAncestor(&leaf), &leaf);
    EXPECT_EQ(leaf.findNextAncestor(nullptr), &root);
    const CoordSystem stranger;
    EXPECT_EQ(leaf.findNextAncestor(&stranger), &root);
}

TEST(CoordSystemMapping, CarriesPointsBetweenChainsThroughTheCommonPlane) {
    const CoordSystem a(nullptr, QPointF(100, 0), pi / 2, 2);
    const CoordSystem b(nullptr, QPointF(0, 0), 0, 0.5);
    const CoordSystem c(&b, QPointF(10, 10), pi, 1);
    // a's (1, 0) is world (100, 2), b's (200, 4), c's (-190, 6) after the half turn.
    expectNear(a.transformTo(QPointF(1, 0), &b), QPointF(200, 4));
    expectNear(a.transformTo(QPointF(1, 0), &c), QPointF(-190, 6));
    expectNear(c.transformTo(QPointF(-190, 6), &a), QPointF(1, 0));

    // The corners run (x, y), (x, y + h), (x + w, y + h), (x + w, y). The second, local (0, 2),
    // turns to (-2, 0), doubles to (-4, 0), lies at world (96, 0) and becomes (192, 0) because b's
    // scale of 0.5 divides.
    const QPolygonF corners = a.transformTo(QRectF(0, 0, 1, 2), &b);
    ASSERT_EQ(corners.size(), 4);
    expectNear(corners[0], QPointF(200, 0));
    expectNear(corners[1], QPointF(192, 0));  // (x, y + h)
    expectNear(corners[2], QPointF(192, 4));
    expectNear(corners[3], QPointF(200, 4));
}

TEST(CoordSystemMapping, ReparentingOntoTheOwnParentReproducesThePlacement) {
    const CoordSystem root(nullptr, QPointF(3, 4), 0.3, 1.5);
    const CoordSystem mid(&root, QPointF(-2, 8), 1.1, 0.25);
    CoordSystem f(&mid, QPointF(12, -7), -0.6, 4);
    f.setRect(QRectF(1, 2, 30, 40));
    // Reparenting computes a new placement that looks the same from outside. With the parent
    // unchanged this must give back the old origin, angle and scale, although they may have gone
    // through the whole chain and back.
    const CoordSystem r = f.reparent(&mid);
    EXPECT_EQ(r.getParent(), &mid);
    expectNear(r.getOrigin(), f.getOrigin());
    EXPECT_NEAR(r.getAngle(), f.getAngle(), 1e-12);
    EXPECT_NEAR(r.getScale(), f.getScale(), 1e-12);
    EXPECT_EQ(r.getRect(), f.getRect());

    // Without a parent the local placement has to equal the accumulated one of the old chain. f
    // itself is left as it was, which the comparisons below rely on.
    const CoordSystem free = f.reparent(nullptr);
    EXPECT_EQ(free.getParent(), nullptr);
    expectNear(free.getOrigin(), f.getOrigin(true));
    EXPECT_NEAR(free.getAngle(), f.getAngle(true), 1e-12);
}

TEST(CoordSystemPlacement, RotatingKeepsTheTurningPointInPlace) {
    CoordSystem f;
    f.setRect(QRectF(0, 0, 10, 20));
    f.rotateCenter(pi / 2);
    // The centre (5, 10) stays; turned a quarter, it needs the origin at (15, 5).
    expectNear(f.transformToParent(QPointF(5, 10)), QPointF(5, 10));
    expectNear(f.getOrigin(), QPointF(15, 5));
    EXPECT_DOUBLE_EQ(f.getAngle(), pi / 2);

    CoordSystem g(nullptr, QPointF(1, 2), 0, 3);
    g.rotate(0.7, QPointF(4, 4));
    const QPointF once = g.getOrigin();
    // Had the angles been added, this would turn to 1.4 and move the origin again.
    g.rotate(0.7, QPointF(4, 4));  // absolute, not added
    expectNear(g.getOrigin(), once);
    EXPECT_DOUBLE_EQ(g.getAngle(), 0.7);
}

TEST(CoordSystemPlacement, MovingTheCentreAndResizingAboutIt) {
    CoordSystem f(nullptr, QPointF(0, 0), 0, 2);
    f.setRect(QRectF(0, 0, 10, 10));
    // The local centre (5, 5) lies 2 * 5 = 10 from the origin on both axes, so the origin must go
    // to (100 - 10, 50 - 10).
    f.moveCenter(QPointF(100, 50));
    expectNear(f.getOrigin(), QPointF(90, 40));
    f.setRectKeepCenter(f.getRect());
    expectNear(f.getOrigin(), QPointF(90, 40));
    // The new centre (10, 2) is (20, 4) away at scale 2. To keep it at (100, 50) the origin moves
    // to (80, 46), whereas plain setRect below leaves the origin and lets the centre wander.
    f.setRectKeepCenter(QRectF(0, 0, 20, 4));
    expectNear(f.getOrigin(), QPointF(80, 46));
    expectNear(f.transformToParent(QPointF(10, 2)), QPointF(100, 50));
    f.setRect(QRectF(0, 0, 1, 1));  // the origin stays
    expectNear(f.getOrigin(), QPointF(80, 46));
    f.scale(5);
    expectNear(f.getOrigin(), QPointF(80, 46));
}

TEST(CoordSystemEnvelope, BoundsTurnedRectangles) {
    const CoordSystem parent;
    CoordSystem f(&parent, QPointF(0, 0), pi / 4, 2);
    f.setRect(QRectF(0, 0, 10, 10));
    // A square of side 10 turned by 45 degrees spans its diagonal, about 14.14, and scale 2 makes
    // that 28.28 in the parent.
    const QRectF e = f.calcEnvelope(f.getRect(), &parent);
    EXPECT_NEAR(e.width(), std::sqrt(2.0) * 10 * 2, 1e-9);
    EXPECT_NEAR(e.height(), std::sqrt(2.0) * 10 * 2, 1e-9);
    const QRectF p = f.getEnvelopeInParent();
    EXPECT_NEAR(p.x(), e.x(), 1e-9);
    EXPECT_NEAR(p.y(), e.y(), 1e-9);
    EXPECT_NEAR(p.width(), e.width(), 1e-9);

    // A quarter turn swaps the sides: 30 by 10 becomes 10 wide and 30 high.
    CoordSystem quarter(&parent, QPointF(0, 0), pi / 2, 1);
    quarter.setRect(QRectF(0, 0, 30, 10));
    const QRectF q = quarter.getEnvelopeInParent();
    EXPECT_NEAR(q.width(), 10, 1e-9);
    EXPECT_NEAR(q.height(), 30, 1e-9);
}

TEST(CoordSystemEnvelope, ContainmentInTheParentRect) {
    CoordSystem parent;
    parent.setRect(QRectF(0, 0, 100, 50));
    struct Case {
        QRectF rect;
        QPointF origin;
        bool inside;
    };
    // The edges count as inside. The third rectangle reaches x = 105 in a parent that ends at 100,
    // and the fourth is refused for its empty width although its position would fit.
    const Case cases[] = {
        {QRectF(0, 0, 10, 10), QPointF(5, 5), true},
        {QRectF(0, 0, 100, 50), QPointF(0, 0), true},  // edges coincide
        {QRectF(0, 0, 10, 10), QPointF(95, 5), false},
        {QRectF(0, 0, 0, 10), QPointF(5, 5), false},  // without width
    };
    for (const Case& c : cases) {
        CoordSystem f(&parent, c.origin);
        f.setRect(c.rect);
        EXPECT_EQ(f.checkRectInParentRect(), c.inside) << c.origin.x();
    }
    // A frame without a parent has nothing to be contained in, so the answer is false rather than
    // true.
    CoordSystem root;
    root.setRect(QRectF(0, 0, 1, 1));
    EXPECT_FALSE(root.checkRectInParentRect());
}

TEST(CoordSystemEnvelope, ShiftsIntoTheParentByWholeUnits) {
    CoordSystem parent;
    parent.setRect(QRectF(0, 0, 100, 100));
    struct Case {
        double x, w;
        double expectX;
    };
    // Shifts are cut to whole units, so up to one unit may still stick out: -3.9 moves by 3 and
    // keeps 0.9 outside. For 95.5 the far edge is at 105.5, and the excess of 5.5 gives a shift of
    // 5.
    const Case cases[] = {
        {-0.7, 10, -0.7},  // 0.7 truncates to nothing
        {-3.9, 10, -0.9},  // by 3
        {95.5, 10, 90.5},  // back from the far edge, by 5
        {20, 10, 20},      // already inside
        {-10, 120, -20},   // too wide: the far edges coincide
    };
    for (const Case& c : cases) {
        CoordSystem f(&parent, QPointF(c.x, 40));
        f.setRect(QRectF(0, 0, c.w, 10));
        // The call only proposes an origin. The caller has to set it, as the last check in the
        // loop shows.
        const QPointF o = f.moveRectInParentRect();
        EXPECT_NEAR(o.x(), c.expectX, 1e-9) << c.x;
        EXPECT_NEAR(o.y(), 40, 1e-9);
        EXPECT_DOUBLE_EQ(f.getOrigin().x(), c.x);  // unchanged
    }
}

TEST(CoordSystemValue, EqualityUsesQtTolerancesAndIgnoresTheParent) {
    const CoordSystem p1, p2;
    auto frame = [](const CoordSystem* parent, QPointF origin, QRectF rect, double angle = 0,
                    double scale = 1) {
        CoordSystem f(parent, origin, angle, scale);
        f.setRect(rect);
        return f;
    };
    const QRectF r(1, 2, 3, 4);
    struct Case {
        const char* what;
        CoordSystem a, b;
        bool equal;
    };
    // The origin tolerates 1e-12, absolutely next to zero and relatively elsewhere: 1e-10 on 1000
    // is 1e-13 and passes. The rectangle is compared relatively, so zero matches nothing but zero.
    // The angle allows no tolerance, and even 1e-15 counts.
    const Case cases[] = {
        {"parents differ", frame(&p1, {5, 6}, r), frame(&p2, {5, 6}, r), true},
        {"origin 0 and 1e-13", frame(&p1, {0, 6}, r), frame(&p1, {1e-13, 6}, r), true},
        {"origin 0 and 1e-11", frame(&p1, {0, 6}, r), frame(&p1, {1e-11, 6}, r), false},
        {"origin relative 1e-13", frame(&p1, {1000, 6}, r), frame(&p1, {1000 + 1e-10, 6}, r), true},
        {"rect x 0 and 1e-13", frame(&p1, {5, 6}, QRectF(0, 2, 3, 4)),
         frame(&p1, {5, 6}, QRectF(1e-13, 2, 3, 4)), false},
        {"angle", frame(&p1, {5, 6}, r, 0.5), frame(&p1, {5, 6}, r, 0.5 + 1e-15), false},
        {"scale", frame(&p1, {5, 6}, r, 0, 2), frame(&p1, {5, 6}, r, 0, 3), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.what;
}

TEST(CoordSystemValue, AssignmentKeepsTheParentCloneTakesIt) {
    const CoordSystem p1, p2;
    CoordSystem src(&p1, QPointF(1, 2), 0.5, 3);
    src.setRect(QRectF(0, 0, 7, 8));
    CoordSystem dst(&p2);
    // Assignment copies the placement and the rectangle but leaves dst hanging on p2. The two
    // still compare equal, since the parent takes no part in equality.
    dst = src;
    EXPECT_EQ(dst.getParent(), &p2);
    EXPECT_TRUE(dst == src);
    dst.clone(src);
    EXPECT_EQ(dst.getParent(), &p1);
    const CoordSystem copy(src);
    EXPECT_EQ(copy.getParent(), &p1);
}

TEST(CoordSystemPainter, DrawsAFrameUprightInDevicePixels) {
    // The device frame: pixels with y up, origin in the bottom row.
    const CoordSystem world;
    const CoordSystem device(&world);
    CoordSystem f(&world, QPointF(10, 20), 0, 2);
    f.setRect(QRectF(0, 0, 15, 5));  // 30 x 10 pixels
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is read or filled again.
        QPainter painter(&image);
        f.transformTo(painter, &device, false);
        painter.fillRect(QRectF(0, 0, 15, 5), Qt::red);
    }
    // Device rows count down: y-up row r is image row 99 - r.
    struct Px {
        int x, y;
        bool red;
    };
    // The strip covers x 10 to 40 and y 20 to 30 upwards, which is 79 to 69 counted down from 99,
    // so columns 10 to 39 and rows 69 to 78 are red. The first two points are opposite corners,
    // and the white ones lie one pixel beyond the four edges.
    const Px pixels[] = {{10, 69, true},  {39, 78, true},  {25, 74, true}, {9, 74, false},
                         {40, 74, false}, {25, 68, false}, {25, 79, false}};
    for (const Px& p : pixels)
        EXPECT_EQ(image.pixelColor(p.x, p.y) == QColor(Qt::red), p.red) << p.x << "," << p.y;

    // A quarter turn counter-clockwise stands the strip up: 10 wide, 30 high,
    // its local (0, 0) corner at the bottom right.
    image.fill(Qt::white);
    CoordSystem g(&world, QPointF(50, 20), pi / 2, 2);
    g.setRect(QRectF(0, 0, 15, 5));
    {
        QPainter painter(&image);
        g.transformTo(painter, &device, false);
        painter.fillRect(QRectF(0, 0, 15, 5), Qt::red);
    }
    // The bounds start outside the image, so the first red pixel sets all four.
    int redCount = 0, minX = 100, maxX = -1, minY = 100, maxY = -1;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            if (image.pixelColor(x, y) == QColor(Qt::red)) {
                ++redCount;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    // 300 red pixels within a box of 10 by 30 mean that the strip has no gaps. The position of its
    // right edge is left a pixel of play for rounding.
    EXPECT_EQ(redCount, 300);
    EXPECT_EQ(maxX - minX + 1, 10);
    EXPECT_EQ(maxY - minY + 1, 30);
    EXPECT_LE(maxX, 51);
    EXPECT_GE(maxX, 49);
}
