#include "core/i18n/translation.h"
#include "ui/pages/home/resource_management/resource_management_rules.h"

#include <gtest/gtest.h>

#include <ctime>

namespace Rules = ResourceManagementRules;

namespace {

// Pins the local time zone for one test (Berlin: CET/CEST, clocks change on
// 30 March and 26 October 2025).
class PinnedTimeZone {
public:
    explicit PinnedTimeZone(const char *zone)
        : m_previous(qgetenv("TZ")), m_hadPrevious(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~PinnedTimeZone()
    {
        if (m_hadPrevious)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_previous;
    bool m_hadPrevious;
};

class InLocale {
public:
    explicit InLocale(const QString &locale) : m_previous(Translation::currentLocale())
    {
        Translation::ensureRegistered();
        Translation::setCurrentLocale(locale);
    }
    ~InLocale() { Translation::setCurrentLocale(m_previous); }

private:
    std::optional<QString> m_previous;
};

BlueprintTradeMount mount(const char *id, BlueprintTradeMountStatus status, qint64 updated, const char *accountKey = "")
{
    BlueprintTradeMount m;
    m.id = QLatin1String(id);
    m.status = status;
    m.updatedAtMs = updated;
    m.accountKey = QLatin1String(accountKey);
    m.accountPlatform = QStringLiteral("Binance");
    return m;
}

QVariantMap account(const QVariant &id, const char *platform, const char *name)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("platform"), QLatin1String(platform)},
            {QStringLiteral("name"), QLatin1String(name)}};
}

QStringList ids(const QList<BlueprintTradeMount> &mounts)
{
    QStringList out;
    for (const auto &m : mounts)
        out << m.id;
    return out;
}

PermissionCheckResult answered(bool spot, bool futures, bool withdrawalsDisabled, const QString &message = {})
{
    PermissionCheckResult result;
    result.platformSupported = result.spotChecked = result.futuresChecked = result.withdrawalsChecked = true;
    result.spotEnabled = spot;
    result.futuresEnabled = futures;
    result.withdrawalsDisabled = withdrawalsDisabled;
    if (!spot)
        result.spotMessage = message;
    if (!futures)
        result.futuresMessage = message;
    return result;
}

PermissionCheckResult failedProbe(const QString &message)
{
    return ApiKeyVerification::uncheckedResult(message);
}

} // namespace

TEST(ResourceReplayRange, LocalDaysBackAcrossClockChanges)
{
    PinnedTimeZone berlin("Europe/Berlin");
    struct Case {
        const char *interval;
        QDate today;
        qint64 start;
        qint64 end;
    } cases[] = {
        // 28 March 00:00 CET to 31 March 23:59:59.999 CEST (the clocks went forward in between).
        {"1m", QDate(2025, 3, 31), 1743116400000, 1743458399999},
        {"5m", QDate(2025, 3, 31), 1742079600000, 1743458399999},
        // One month back, the day clamped to February.
        {"15m", QDate(2025, 3, 31), 1740697200000, 1743458399999},
        {"2h", QDate(2025, 3, 31), 1740697200000, 1743458399999},
        {"1w", QDate(2025, 3, 31), 1740697200000, 1743458399999},
        // A leap day a year back is 28 February.
        {"4h", QDate(2024, 2, 29), 1677538800000, 1709247599999},
        {"1d", QDate(2024, 2, 29), 1677538800000, 1709247599999},
        // Three calendar days back even when the clocks went back in between
        // (72 hours from the end of the day would land on 26 October).
        {"1m", QDate(2025, 10, 28), 1761343200000, 1761692399999},
    };
    for (const Case &c : cases) {
        const Rules::ReplayRange range = Rules::quickReplayRange(QLatin1String(c.interval), c.today);
        EXPECT_EQ(range.startMs, c.start) << c.interval << " " << c.today.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(range.endMs, c.end) << c.interval;
    }
}

TEST(ResourceReplayRange, IntervalRulesAndDateShift)
{
    EXPECT_EQ(Rules::intervalDateRule(QStringLiteral(" 1m ")), (Rules::IntervalDateRule{3, 0}));
    EXPECT_EQ(Rules::intervalDateRule(QStringLiteral("5m")), (Rules::IntervalDateRule{15, 0}));
    EXPECT_EQ(Rules::intervalDateRule(QStringLiteral("30m")), (Rules::IntervalDateRule{0, 3}));
    EXPECT_EQ(Rules::intervalDateRule(QStringLiteral("1h")), (Rules::IntervalDateRule{0, 6}));
    EXPECT_EQ(Rules::intervalDateRule(QStringLiteral("1M")), (Rules::IntervalDateRule{0, 1}));
    EXPECT_EQ(Rules::shiftDateByRule(QDate(2025, 1, 31), 0, -2), QDate(2024, 11, 30));
    EXPECT_EQ(Rules::shiftDateByRule(QDate(2025, 1, 15), 0, -13), QDate(2023, 12, 15));
    EXPECT_EQ(Rules::shiftDateByRule(QDate(2025, 3, 1), -1, 0), QDate(2025, 2, 28));
    EXPECT_EQ(Rules::replaySymbol(QStringLiteral("  ")), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(Rules::replaySymbol(QStringLiteral(" ethusdt ")), QStringLiteral("ETHUSDT"));
}

TEST(ResourceMountTarget, ActiveTileAgainstTheBlueprintsMarketScope)
{
    const QList<Rules::ChartTileRef> tiles =
        {{QStringLiteral("k1"), QStringLiteral("ETHUSDT"), QStringLiteral("Futures")},
         {QStringLiteral("k2"), QStringLiteral("btc-usdt"), QStringLiteral(" Spot ")},
         {QStringLiteral("k3"), QStringLiteral("1000pepe_usdt/x"), QStringLiteral("Futures")},
         {QStringLiteral("k4"), QStringLiteral("  "), QStringLiteral("Spot")}};
    using Target = std::optional<Rules::MountTarget>;
    const Target spotBtc = Rules::MountTarget{QStringLiteral("spot"), QStringLiteral("BTCUSDT")};
    const Target futuresEth = Rules::MountTarget{QStringLiteral("futures"), QStringLiteral("ETHUSDT")};
    struct Case {
        const char *scope;
        const char *active;
        Target expected;
    } cases[] = {
        {"spot", "k1", std::nullopt}, // a spot blueprint on a futures tile
        {"spot", "k2", spotBtc},      // separators removed, upper-cased
        {"futures", "k2", std::nullopt},
        {"contract", "k1", futuresEth}, // "contract" means futures
        {"all", "k2", spotBtc},
        {"all", "k3", Rules::MountTarget{QStringLiteral("futures"), QStringLiteral("1000PEPEUSDTX")}},
        {"all", "k4", std::nullopt},   // a tile without symbol
        {"all", " ", std::nullopt},    // no active tile
        {"all", "gone", std::nullopt}, // the active key names no tile
    };
    for (const Case &c : cases)
        EXPECT_EQ(Rules::focusedChartMountTarget(QLatin1String(c.scope), tiles, QLatin1String(c.active)), c.expected)
            << c.scope << " " << c.active;

    EXPECT_EQ(Rules::marketScope({{QStringLiteral("projectMarketScope"), QStringLiteral(" Spot ")},
                                  {QStringLiteral("marketScope"), QStringLiteral("futures")}}),
              QStringLiteral("spot"));
    EXPECT_EQ(Rules::marketScope({{QStringLiteral("marketScope"), QStringLiteral("Contract")}}),
              QStringLiteral("contract"));
    EXPECT_EQ(Rules::marketScope({}), QStringLiteral("all"));
}

TEST(ResourceMounts, OrderByStatusThenNewestAndOwnership)
{
    using S = BlueprintTradeMountStatus;
    const QVariantMap current = account(2, "Binance", "main");
    const QVariantMap other = account(10, "Binance", "hedge");
    const QString currentKey = Rules::accountKey(current);
    const QList<BlueprintTradeMount> mounts = {
        mount("stopped", S::stopped, 900, "Binance:id:2"), mount("run-old", S::running, 100, "Binance:id:2"),
        mount("failed", S::error, 50, "Binance:id:2"),     mount("run-new", S::running, 300, "binance:id:2"),
        mount("paused", S::paused, 10, "Binance:id:2"),    mount("keyless", S::stopped, 1000),
        mount("hedge", S::running, 5, "Binance:id:10"),
    };
    EXPECT_EQ(ids(Rules::mountsForAccount(current, mounts, currentKey)),
              (QStringList{"run-new", "run-old", "paused", "failed", "keyless", "stopped"}));
    // A mount without an account key belongs to the current account alone.
    EXPECT_EQ(ids(Rules::mountsForAccount(other, mounts, currentKey)), QStringList{"hedge"});
    // Without a current account it is listed nowhere.
    EXPECT_EQ(ids(Rules::mountsForAccount(current, mounts, QString())),
              (QStringList{"run-new", "run-old", "paused", "failed", "stopped"}));

    EXPECT_EQ(Rules::statusColor(S::running), 0xFF5ECC89u);
    EXPECT_EQ(Rules::statusColor(S::paused), 0xFFFF5714u);
    EXPECT_EQ(Rules::statusColor(S::error), 0xFFED201Du);
    EXPECT_EQ(Rules::statusColor(S::stopped), 0xFF808080u);
}

TEST(ResourceMounts, TitleInBothLanguages)
{
    BlueprintTradeMount m = mount("m", BlueprintTradeMountStatus::running, 0);
    m.blueprintName = QStringLiteral(" ");
    m.marketType = BlueprintTradeMountMarketType::spot;
    {
        InLocale en(QStringLiteral("en_US"));
        EXPECT_EQ(Rules::mountTitle(m), QStringLiteral("Blueprint  -- / Spot"));
        m.blueprintName = QStringLiteral("Grid ");
        m.symbol = QStringLiteral("BTCUSDT");
        m.marketType = BlueprintTradeMountMarketType::futures;
        EXPECT_EQ(Rules::mountTitle(m), QStringLiteral("Grid  BTCUSDT / Futures"));
    }
}

TEST(ResourceAccounts, SortStatusAndCurrentAccount)
{
    const QList<QVariantMap> sorted = Rules::sortAccounts(
        {account(QStringLiteral("10"), "Binance", "b"), account(2, "OKX", "a"), account(QVariant(), "OKX", "z"),
         account(QVariant(), "Bitget", "y"), account(QVariant(), "Bitget", "x")});
    QStringList names;
    for (const QVariantMap &entry : sorted)
        names << Rules::text(entry, QStringLiteral("name"));
    // 2 before 10 by number; accounts without ids by platform, then name.
    EXPECT_EQ(names.mid(0, 2), (QStringList{"a", "b"}));
    EXPECT_EQ(names.mid(2), (QStringList{"x", "y", "z"}));

    QVariantMap entry = account(3, "Binance", "main");
    EXPECT_EQ(Rules::accountStatus(entry), 0);
    entry.insert(QStringLiteral("status"), QStringLiteral(" 1 "));
    EXPECT_EQ(Rules::accountStatus(entry), 1);
    EXPECT_TRUE(Rules::isHealthy(entry));
    entry.insert(QStringLiteral("message"), QStringLiteral("Futures trading permission is not enabled"));
    EXPECT_FALSE(Rules::isHealthy(entry));
    entry.insert(QStringLiteral("status"), QStringLiteral("yes"));
    EXPECT_EQ(Rules::accountStatus(entry), 0);

    EXPECT_TRUE(Rules::isCurrentAccount(account(3, "Binance", "renamed"), entry));
    EXPECT_FALSE(Rules::isCurrentAccount(account(4, "Binance", "main"), entry));
    EXPECT_FALSE(Rules::isCurrentAccount(entry, std::nullopt));
    EXPECT_EQ(Rules::accountNodeId(entry), QStringLiteral("resource_account_Binance:id:3"));
}

TEST(ResourceVerification, CredentialsAndPrecheckOutcomes)
{
    InLocale en(QStringLiteral("en_US"));
    EXPECT_FALSE(
        Rules::credentialsUsable(QStringLiteral("k"), QStringLiteral("s"), QStringLiteral(" "), QStringLiteral("okx")));
    EXPECT_FALSE(Rules::credentialsUsable(QStringLiteral("k"), QStringLiteral("s"), {}, QStringLiteral(" Bitget ")));
    EXPECT_TRUE(Rules::credentialsUsable(QStringLiteral("k"), QStringLiteral("s"), {}, QStringLiteral("Binance")));
    EXPECT_FALSE(Rules::credentialsUsable(QStringLiteral(" "), QStringLiteral("s"), {}, QStringLiteral("Binance")));

    const QString connectionFailed = QStringLiteral(
        "Account connection failed, please check API permission or network");
    using Outcome = Rules::VerifyOutcome;
    struct Case {
        PermissionCheckResult result;
        Outcome expected;
    } cases[] = {
        {answered(true, true, true), {QString(), 1}},
        {answered(true, false, true, QStringLiteral("Futures trading permission is not enabled")),
         {QStringLiteral("Futures trading permission is not enabled"), 0}},
        // A failed probe is no permission issue: the status stays.
        {failedProbe(QStringLiteral("connection timed out")), {QStringLiteral("connection timed out"), std::nullopt}},
        {failedProbe(QStringLiteral("Permission denied: network unreachable")),
         {QStringLiteral("Permission denied: network unreachable"), std::nullopt}},
        {failedProbe(QString()), {connectionFailed, std::nullopt}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Rules::precheckOutcome(c.result), c.expected) << c.expected.message.toStdString();
    EXPECT_EQ(Rules::precheckFailure(QStringLiteral("  ")), (Outcome{connectionFailed, std::nullopt}));
    EXPECT_EQ(Rules::precheckFailure(QStringLiteral("socket closed")),
              (Outcome{QStringLiteral("socket closed"), std::nullopt}));
}

TEST(ResourceVerification, MenuCheckOutcomeTable)
{
    InLocale en(QStringLiteral("en_US"));
    using Alert = Rules::CheckAlert;
    struct Case {
        PermissionCheckResult result;
        Rules::VerifyOutcome stored;
        Alert alert;
        QString text;
    } cases[] = {
        {answered(true, true, true), {QString(), 1}, Alert::Success, QStringLiteral("Permission OK")},
        {failedProbe(QStringLiteral("connection timed out")),
         {QStringLiteral("connection timed out"), std::nullopt},
         Alert::Warning,
         QStringLiteral("Permission check failed, account status was not changed: connection timed out")},
        {answered(false, true, true, QStringLiteral("Spot trading permission is not enabled")),
         {QStringLiteral("Spot trading permission is not enabled"), 0},
         Alert::Warning,
         QStringLiteral("Spot trading permission is not enabled")},
        // Unanswered without any message: nothing to blame, nothing changed.
        {PermissionCheckResult{}, {QString(), std::nullopt}, Alert::Success, QStringLiteral("Permission OK")},
    };
    for (const Case &c : cases) {
        const Rules::MenuCheckOutcome outcome = Rules::menuCheckOutcome(c.result);
        EXPECT_EQ(outcome.stored, c.stored) << c.text.toStdString();
        EXPECT_EQ(outcome.alert, c.alert) << c.text.toStdString();
        EXPECT_EQ(outcome.alertText, c.text);
    }
}

TEST(ResourceVerification, TheTwoMessageTestsDifferInChinese)
{
    const QString message = QStringLiteral("network error: no permission for futures");
    {
        InLocale zh(QStringLiteral("zh_CN"));
        // The precheck knows "network" in any language; the menu's check only "网络" here.
        EXPECT_FALSE(ApiKeyVerification::isPermissionMessage(message));
        EXPECT_TRUE(Rules::isMenuPermissionIssue(message));
        EXPECT_EQ(Rules::precheckOutcome(failedProbe(message)).status, std::nullopt);
        EXPECT_EQ(Rules::menuCheckOutcome(failedProbe(message)).stored.status, std::optional<int>(0));
    }
    InLocale en(QStringLiteral("en_US"));
    EXPECT_FALSE(Rules::isMenuPermissionIssue(message));
    EXPECT_FALSE(Rules::isMenuPermissionIssue(QStringLiteral("  ")));
    EXPECT_TRUE(Rules::isMenuPermissionIssue(QStringLiteral("Access denied")));
}
