#include "util/savable.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

namespace {

// Receives restored values by the slot text, as the widgets holding options do.
class Owner : public QObject {
    Q_OBJECT
public:
    QStringList seen;
public slots:
    void savableChanged(QString name, QString value) { seen << name + "=" + value; }
};

TEST(Savable, EntersAndLeavesTheRegistryInOrder) {
    const int before = Savable::_savableList.size();
    auto a = std::make_unique<Savable>(nullptr, "A", "Plot", true);
    auto b = std::make_unique<Savable>(nullptr, "B", "Plot", false);
    {
        Savable carrier;  // a plain carrier is never listed
        EXPECT_EQ(before + 2, Savable::_savableList.size());
    }
    ASSERT_EQ(before + 2, Savable::_savableList.size());
    EXPECT_EQ(a.get(), Savable::_savableList.at(before));
    EXPECT_EQ(b.get(), Savable::_savableList.at(before + 1));
    a.reset();
    ASSERT_EQ(before + 1, Savable::_savableList.size());
    EXPECT_EQ(b.get(), Savable::_savableList.at(before));
    b.reset();
    EXPECT_EQ(before, Savable::_savableList.size());
}

TEST(Savable, ChildrenLeaveTheRegistryWithTheirParent) {
    const int before = Savable::_savableList.size();
    auto parent = std::make_unique<QObject>();
    new Savable(parent.get(), "X", "Panel", true);
    EXPECT_EQ(before + 1, Savable::_savableList.size());
    parent.reset();
    EXPECT_EQ(before, Savable::_savableList.size());
}

TEST(Savable, StartsEmptyAndIsSavedOnceItDiffersFromTheDefault) {
    Savable s(nullptr, "Step", "Freq", true);
    EXPECT_FALSE(s.getValue().isNull());
    EXPECT_TRUE(s.getValue().isEmpty());
    EXPECT_FALSE(s.getToBeSaved());
    s.setValue(QStringLiteral("0"));
    EXPECT_TRUE(s.getToBeSaved());  // "0" differs from the empty default
    s.setValueDefault();
    EXPECT_FALSE(s.getToBeSaved());
    s.setValue(QStringLiteral("1"));
    EXPECT_TRUE(s.getToBeSaved());
    s.freeze();
    EXPECT_FALSE(s.getToBeSaved());
}

TEST(Savable, EmptyOwnerOrNameFreezesItButSetValueStillWorks) {
    for (const auto& names : {std::pair<QString, QString>{"Name", ""}, {"", "Owner"}}) {
        SCOPED_TRACE(names.first.toStdString());
        Savable s(nullptr, names.first, names.second, true);
        s.setValue(QStringLiteral("5"));
        EXPECT_EQ(QStringLiteral("5"), s.getValue());
        EXPECT_FALSE(s.getToBeSaved());
        QSignalSpy spy(&s, &Savable::notifyChanged);
        s.setValueFromExt(names.second, names.first, QStringLiteral("7"));
        EXPECT_EQ(QStringLiteral("5"), s.getValue());
        EXPECT_EQ(0, spy.count());
    }
}

TEST(Savable, NumbersAreWrittenAsText) {
    Savable s(nullptr, "N", "O", true);
    struct Case {
        std::function<void()> set;
        const char* text;
    } cases[] = {
        {[&] { s.setValue(1234567.0); }, "1234567"},
        {[&] { s.setValue(0.1); }, "0.1"},
        {[&] { s.setValue(123456.7); }, "123456.7"},
        {[&] { s.setValue(10000000.0); }, "1e+07"},
        {[&] { s.setValue(-5); }, "-5"},
        {[&] { s.setValue(-9000000000L); }, "-9000000000"},
        {[&] { s.setValue(9223372036854775807LL); }, "9223372036854775807"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        c.set();
        EXPECT_EQ(QString::fromLatin1(c.text), s.getValue());
    }
    Savable other(nullptr, "M", "O", true);
    other.setValue(QStringLiteral("copied"));
    s.setValue(other);
    EXPECT_EQ(QStringLiteral("copied"), s.getValue());
}

TEST(Savable, TakesOneOutsideValueAndAnnouncesAChange) {
    Owner owner;
    Savable s(&owner, "Attached", "Plot 1", true, SLOT(savableChanged(QString, QString)));
    s.setValue(QStringLiteral("1"));
    QSignalSpy spy(&s, &Savable::notifyChanged);

    s.setValueFromExt("Plot 2", "Attached", "0");        // another owner
    s.setValueFromExt("Plot 1", "attached", "0");        // names are case-sensitive
    s.setValueFromExt("Plot 1", "Attached", QString());  // null: still open
    EXPECT_EQ(0, spy.count());

    s.setValueFromExt("Plot 1", "Attached", "0");
    EXPECT_EQ(QStringLiteral("0"), s.getValue());
    ASSERT_EQ(1, spy.count());
    EXPECT_EQ((QList<QVariant>{"Attached", "0"}), spy.at(0));
    EXPECT_EQ((QStringList{"Attached=0"}), owner.seen);
    EXPECT_TRUE(s.hasValueFromExt());

    s.setValueFromExt("Plot 1", "Attached", "5");  // only the first is taken
    EXPECT_EQ(QStringLiteral("0"), s.getValue());
    s.restore();
    EXPECT_EQ(QStringLiteral("1"), s.getValue());
    EXPECT_EQ(1, spy.count());
}

TEST(Savable, AnEqualOutsideValueClosesItSilently) {
    Owner owner, other;
    Savable s(&owner, "W", "Win", true, SLOT(savableChanged(QString, QString)), &other);
    s.setValue(QStringLiteral("3"));
    s.setValueFromExt("Win", "W", "3");
    EXPECT_FALSE(s.hasValueFromExt());
    s.setValueFromExt("Win", "W", "4");
    EXPECT_EQ(QStringLiteral("3"), s.getValue());
    EXPECT_TRUE(owner.seen.isEmpty());
    EXPECT_TRUE(other.seen.isEmpty());

    Savable e(&owner, "E", "Win", true, SLOT(savableChanged(QString, QString)), &other);
    e.setValue(QStringLiteral("x"));
    e.setValueFromExt("Win", "E", "");  // empty but not null is a value
    EXPECT_EQ(QStringLiteral(""), e.getValue());
    EXPECT_EQ((QStringList{"E="}), other.seen);  // the receiver, not the parent
    EXPECT_TRUE(owner.seen.isEmpty());
}

}  // namespace

#include "savable_test.moc"
