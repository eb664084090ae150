#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <gtest/gtest.h>

namespace {

struct Journal {
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
};

struct Alpha : Service {
    void onInit() override { Journal::lines() << QStringLiteral("alpha.init"); }
    void onReady() override { Journal::lines() << QStringLiteral("alpha.ready"); }
    void onClose() override { Journal::lines() << QStringLiteral("alpha.close"); }
    int value = 1;
};

struct Interface {
    virtual ~Interface() = default;
    virtual int answer() const = 0;
};
struct Implementation : Interface, Service {
    int answer() const override { return 42; }
};

class ServiceLocatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceLocator::instance().reset();
        Journal::lines().clear();
    }
    void TearDown() override { ServiceLocator::instance().reset(); }
    ServiceLocator &locator = ServiceLocator::instance();
};

TEST_F(ServiceLocatorTest, PutInitsAtOnceAndReadiesAfterTheFrame)
{
    Alpha &alpha = locator.put<Alpha>(std::make_unique<Alpha>());
    EXPECT_EQ(Journal::lines(), QStringList{QStringLiteral("alpha.init")});
    locator.notifyFrameDrawn();
    locator.notifyFrameDrawn();
    EXPECT_EQ(Journal::lines(), (QStringList{QStringLiteral("alpha.init"), QStringLiteral("alpha.ready")}));
    EXPECT_EQ(&locator.get<Alpha>(), &alpha);
}

TEST_F(ServiceLocatorTest, SecondPutKeepsTheFirstInstance)
{
    Alpha &first = locator.put<Alpha>(std::make_unique<Alpha>());
    first.value = 7;
    Alpha &second = locator.put<Alpha>(std::make_unique<Alpha>());
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(locator.get<Alpha>().value, 7);
    EXPECT_EQ(Journal::lines().count(QStringLiteral("alpha.init")), 1);
}

TEST_F(ServiceLocatorTest, LookupBeforeRegistrationFails)
{
    EXPECT_FALSE(locator.isRegistered<Alpha>());
    EXPECT_EQ(locator.find<Alpha>(), nullptr);
    EXPECT_THROW(locator.get<Alpha>(), ServiceNotFoundError);
}

TEST_F(ServiceLocatorTest, RegistersUnderAnInterfaceType)
{
    locator.put<Interface, Implementation>(std::make_unique<Implementation>());
    EXPECT_EQ(locator.get<Interface>().answer(), 42);
    EXPECT_FALSE(locator.isRegistered<Implementation>());
}

TEST_F(ServiceLocatorTest, AliasReachesTheSameInstanceWithoutOwningIt)
{
    Implementation &impl = locator.put<Implementation>(std::make_unique<Implementation>());
    locator.putAlias<Interface>(impl, {.permanent = false, .tag = QStringLiteral("Binance")});
    EXPECT_EQ(&locator.get<Interface>(QStringLiteral("Binance")), static_cast<Interface *>(&impl));
    EXPECT_TRUE(locator.remove<Interface>(QStringLiteral("Binance")));
    EXPECT_EQ(locator.get<Implementation>().answer(), 42) << "removing the alias keeps the instance";
}

TEST_F(ServiceLocatorTest, LazyPutCreatesOnFirstLookup)
{
    int made = 0;
    locator.lazyPut<Alpha>([&made] {
        ++made;
        return std::make_unique<Alpha>();
    });
    EXPECT_TRUE(locator.isRegistered<Alpha>());
    EXPECT_EQ(made, 0);
    locator.get<Alpha>();
    locator.get<Alpha>();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(Journal::lines(), QStringList{QStringLiteral("alpha.init")});
}

TEST_F(ServiceLocatorTest, PermanentEntriesSurviveRemoval)
{
    locator.put<Alpha>(std::make_unique<Alpha>(), {.permanent = true, .tag = {}});
    EXPECT_FALSE(locator.remove<Alpha>());
    EXPECT_TRUE(locator.isRegistered<Alpha>());
    EXPECT_TRUE(locator.remove<Alpha>({}, true));
    EXPECT_TRUE(Journal::lines().contains(QStringLiteral("alpha.close")));
}

TEST_F(ServiceLocatorTest, TagsKeepInstancesApart)
{
    locator.put<Alpha>(std::make_unique<Alpha>(), {.tag = QStringLiteral("feedback_1")}).value = 5;
    EXPECT_FALSE(locator.isRegistered<Alpha>());
    EXPECT_EQ(locator.get<Alpha>(QStringLiteral("feedback_1")).value, 5);
}

TEST(Reactive, NotifiesOnChangeAndUnsubscribesOnDestruction)
{
    Rx<int> value{1};
    QList<int> seen;
    {
        Subscription sub = value.listen([&seen](const int &v) { seen.append(v); });
        value.set(1); // unchanged: no notification
        value.set(2);
        value.mutate([](int &v) { v += 1; });
    }
    value.set(9);
    EXPECT_EQ(seen, (QList<int>{2, 3}));
    EXPECT_EQ(value.listenerCount(), 0u);
}

TEST(Reactive, ListenerMayUnsubscribeItselfWhileNotified)
{
    Broadcast<QString> stream;
    int calls = 0;
    Subscription self;
    self = stream.listen([&](const QString &) {
        ++calls;
        self.cancel();
    });
    Subscription other = stream.listen([&](const QString &) { ++calls; });
    stream.publish(QStringLiteral("a"));
    stream.publish(QStringLiteral("b"));
    EXPECT_EQ(calls, 3);
}

TEST(Reactive, SubscriptionOutlivingItsSourceIsHarmless)
{
    Subscription sub;
    {
        Rx<QString> text;
        sub = text.listen([](const QString &) {});
    }
    sub.cancel();
    EXPECT_FALSE(sub.isActive());
}

} // namespace
