#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "core/orders/contract/trade_platform_router.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/storage/config_service.h"
#include "framework/app_error.h"
#include "framework/service_locator.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

struct FakeExchangeService : TradePlatformService {
    explicit FakeExchangeService(QString name) : name(std::move(name)) {}
    QString displayName() const override { return name; }
    QString name;
};

const QStringList kPlatformNames{QStringLiteral("Binance"), QStringLiteral("ByBit"), QStringLiteral("OKX"),
                                 QStringLiteral("Bitget"), QStringLiteral("HTX")};

// "wss://host:port/path?query" -> "/path?query".
QString pathAndQuery(const QString &address)
{
    const qsizetype hostStart = address.indexOf(QLatin1String("://")) + 3;
    const QRegularExpressionMatch tail = QRegularExpression(QStringLiteral("[/?].*$")).match(address, hostStart);
    return tail.hasMatch() ? tail.captured() : QString();
}

class TradePlatformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        ServiceLocator::instance().reset();
        // Never started, so it reads or writes no file; the folder only keeps it off the real one.
        config = &ServiceLocator::instance().put<ConfigService>(
            std::make_unique<ConfigService>(AppDataDirectory(dataFolder.path(), dataFolder.path())));
    }
    void TearDown() override
    {
        TradePlatform::clearEndpointOverrides();
        ServiceLocator::instance().reset();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
    }

    static void registerExchangeServices()
    {
        for (const QString &name : kPlatformNames)
            ServiceLocator::instance().put<TradePlatformService>(std::make_unique<FakeExchangeService>(name),
                                                                 {.tag = name});
    }

    static QVariantMap entry(const QString &name)
    {
        for (const QVariantMap &item : TradePlatform::platformList())
            if (item.value(QStringLiteral("name")).toString() == name)
                return item;
        return {};
    }

    template <class Fn>
    static QString messageOf(Fn &&call)
    {
        try {
            call();
        } catch (const AppError &error) {
            return error.message();
        }
        return QStringLiteral("<no exception>");
    }

    QTemporaryDir dataFolder;
    ConfigService *config = nullptr;
};

TEST_F(TradePlatformTest, ListsTheFiveExchangesInTableOrder)
{
    const QList<QVariantMap> list = TradePlatform::platformList();
    ASSERT_EQ(list.size(), 5);
    for (qsizetype i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].value(QStringLiteral("name")).toString(), kPlatformNames[i]);
        EXPECT_EQ(list[i].value(QStringLiteral("value")).toString(), kPlatformNames[i]);
        // HTX and Bybit have two order sockets, Binance its futures order socket.
        const qsizetype keys = kPlatformNames[i] == QLatin1String("HTX") || kPlatformNames[i] == QLatin1String("ByBit")
                                   ? 27
                               : kPlatformNames[i] == QLatin1String("Binance") ? 26
                                                                               : 25;
        EXPECT_EQ(list[i].size(), keys) << kPlatformNames[i].toStdString();
        EXPECT_EQ(list[i].value(QStringLiteral("futures_max_lever")).toInt(), 50);
        EXPECT_EQ(list[i].value(QStringLiteral("time_in_force")).toStringList(),
                  (QStringList{QStringLiteral("GTC"), QStringLiteral("IOC"), QStringLiteral("FOK")}));
        EXPECT_EQ(list[i].value(QStringLiteral("user_http")).toString(), QString());
    }
    EXPECT_EQ(entry(QStringLiteral("Bitget")).value(QStringLiteral("color")).toString(), QStringLiteral("0xFF00F0FF"));
    EXPECT_EQ(entry(QStringLiteral("OKX")).value(QStringLiteral("futures_nav")).toString(), QStringLiteral("USDT"));
    EXPECT_EQ(entry(QStringLiteral("HTX")).value(QStringLiteral("logo")).toString(),
              QStringLiteral("assets/svg/htx_logo.svg"));
}

// The path and query of every address are fixed (the hosts are each
// exchange's public endpoints); "unset" marks a role the exchange leaves
// unconfigured (empty text), "absent" a key the entry does not have.
TEST_F(TradePlatformTest, AddressesHaveTheFixedPathsAndSecureSchemes)
{
    struct Row {
        const char *platform;
        const char *key;
        const char *pathAndQuery;
    };
    const Row rows[] = {
        {"Binance", "spot_http", ""},
        {"Binance", "ping", "/api/v3/ping"},
        {"Binance", "spot_ws", "/ws/!miniTicker@arr"},
        {"Binance", "spot_kline_ws", "/ws"},
        {"Binance", "spot_user_ws", "/ws-api/v3"},
        {"Binance", "futures_usdt_ws", "/market/stream?streams=!ticker@arr"},
        {"Binance", "futures_coin_ws", "/market/stream?streams=!ticker@arr"},
        {"Binance", "futures_kline_usdt_ws", "/market/ws"},
        {"Binance", "futures_kline_coin_ws", "/market/ws"},
        {"Binance", "futures_user_ws", "unset"},
        {"Binance", "spot_order_ws", "absent"},
        {"Binance", "futures_order_ws", "/ws-fapi/v1"},
        {"ByBit", "spot_ws", "/v5/public/spot"},
        {"ByBit", "spot_kline_ws", "/v5/public/spot"},
        {"ByBit", "futures_usdt_ws", "/v5/public/linear"},
        {"ByBit", "futures_kline_coin_ws", "/v5/public/inverse"},
        {"ByBit", "spot_user_ws", "/v5/private"},
        {"ByBit", "futures_user_ws", "/v5/private"},
        {"ByBit", "spot_order_ws", "/v5/trade"},
        {"ByBit", "futures_order_ws", "/v5/trade"},
        {"ByBit", "ping", "unset"},
        {"OKX", "spot_ws", "/ws/v5/public"},
        {"OKX", "futures_coin_ws", "/ws/v5/public"},
        {"OKX", "spot_kline_ws", "/ws/v5/business"},
        {"OKX", "futures_kline_usdt_ws", "/ws/v5/business"},
        {"OKX", "futures_user_ws", "/ws/v5/private"},
        {"OKX", "spot_user_ws", "unset"},
        {"OKX", "futures_order_ws", "absent"},
        {"Bitget", "spot_http", ""},
        {"Bitget", "spot_ws", "/v2/ws/public"},
        {"Bitget", "futures_kline_coin_ws", "/v2/ws/public"},
        {"Bitget", "futures_user_ws", "/v2/ws/private"},
        {"Bitget", "spot_user_ws", "/v2/ws/private"},
        {"HTX", "spot_ws", "/ws"},
        {"HTX", "spot_kline_ws", "/ws"},
        {"HTX", "spot_order_ws", "/ws/trade"},
        {"HTX", "futures_usdt_ws", "/linear-swap-ws"},
        {"HTX", "futures_kline_coin_ws", "/swap-ws"},
        {"HTX", "futures_user_ws", "/linear-swap-notification"},
        {"HTX", "futures_order_ws", "/linear-swap-trade"},
        {"HTX", "spot_user_ws", "/ws/v2"},
    };
    for (const Row &row : rows) {
        const QString where = QStringLiteral("%1 %2").arg(QLatin1String(row.platform), QLatin1String(row.key));
        const QVariantMap item = entry(QLatin1String(row.platform));
        const QString expected = QLatin1String(row.pathAndQuery);
        if (expected == QLatin1String("absent")) {
            EXPECT_FALSE(item.contains(QLatin1String(row.key))) << where.toStdString();
            continue;
        }
        const QString address = item.value(QLatin1String(row.key)).toString();
        if (expected == QLatin1String("unset")) {
            EXPECT_TRUE(item.contains(QLatin1String(row.key))) << where.toStdString();
            EXPECT_EQ(address, QString()) << where.toStdString();
            continue;
        }
        const QUrl url(address, QUrl::StrictMode);
        EXPECT_TRUE(url.isValid()) << where.toStdString();
        EXPECT_EQ(url.scheme(), QString::fromLatin1(QByteArray(row.key).endsWith("_ws") ? "wss" : "https"))
            << where.toStdString();
        EXPECT_EQ(pathAndQuery(address), expected) << where.toStdString();
    }
    EXPECT_EQ(entry(QStringLiteral("HTX")).value(QStringLiteral("futures_usdt_http")).toString(),
              QStringLiteral("https://api.hbdm.com"));
}

TEST_F(TradePlatformTest, PlatformValueMatchesTrimmedNamesInAnyCase)
{
    EXPECT_EQ(TradePlatform::getPlatformValue(QStringLiteral("spot_http"), QStringLiteral("  okx ")),
              QStringLiteral("https://www.okx.com"));
    EXPECT_EQ(TradePlatform::getPlatformValue(QStringLiteral("spot_order_ws"), QStringLiteral("HTX")),
              QStringLiteral("wss://api.huobi.pro/ws/trade"));
}

TEST_F(TradePlatformTest, OkxAndBitgetKeysComeWithAPassphrase)
{
    const struct {
        const char *platform;
        bool passphrase;
    } cases[] = {
        {"Binance", false}, {"ByBit", false}, {"OKX", true},    {"Bitget", true}, {"HTX", false},
        {" okx ", true},    {"BITGET", true}, {"bybit", false}, {"", false},      {"Kraken", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TradePlatform::requiresApiPassphrase(QString::fromLatin1(c.platform)), c.passphrase) << c.platform;
}

TEST_F(TradePlatformTest, PlatformValueRefusesWhatIsNotConfigured)
{
    struct Row {
        const char *key;
        const char *platform;
        const char *message;
    };
    const Row rows[] = {
        {"spot_user_ws", "OKX", "OKX configuration item spot_user_ws is missing."},           // empty text
        {"spot_order_ws", "Binance", "Binance configuration item spot_order_ws is missing."}, // absent key
        {"spot_http", " Kraken ", " Kraken  configuration item spot_http is missing."}, // unknown platform, as passed
        {"interval", "Binance", "Binance configuration item interval is missing."},     // not a text
        {"futures_max_lever", "HTX", "HTX configuration item futures_max_lever is missing."},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(messageOf(
                      [&] { TradePlatform::getPlatformValue(QLatin1String(row.key), QLatin1String(row.platform)); }),
                  QString::fromUtf8(row.message))
            << row.key << " " << row.platform;
    }
}

TEST_F(TradePlatformTest, MessagesAreTranslatedWhenThrown)
{
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    EXPECT_EQ(messageOf([] { TradePlatform::getPlatformValue(QStringLiteral("spot_user_ws"), QStringLiteral("OKX")); }),
              QStringLiteral("OKX 的 spot_user_ws 配置缺失"));
    config->defaultDataSource.set(QStringLiteral("Kraken"));
    EXPECT_EQ(messageOf([] { TradePlatform::getTradePlatformUrl(QStringLiteral("spot_ws")); }),
              QStringLiteral("spot_ws 配置缺失"));
    EXPECT_EQ(messageOf([] { TradePlatformRouter::getDataSourceService(); }),
              QStringLiteral("未支持的平台服务: Kraken"));
}

TEST_F(TradePlatformTest, CurrentDataSourceSelectsServiceAndAddresses)
{
    registerExchangeServices();
    config->defaultDataSource.set(QStringLiteral("bybit"));
    EXPECT_EQ(TradePlatformRouter::getDataSourceService().displayName(), QStringLiteral("ByBit"));
    EXPECT_EQ(TradePlatform::getTradePlatformUrl(QStringLiteral("spot_ws")),
              QStringLiteral("wss://stream.bybit.com/v5/public/spot"));

    for (const QString &name : kPlatformNames) {
        config->defaultDataSource.set(QStringLiteral(" ") + name.toLower());
        EXPECT_EQ(TradePlatformRouter::getDataSourceService().displayName(), name);
    }
    config->defaultDataSource.set(QStringLiteral("HTX"));
    EXPECT_EQ(TradePlatform::getTradePlatformUrl(QStringLiteral("futures_user_ws")),
              QStringLiteral("wss://api.hbdm.com/linear-swap-notification"));
    EXPECT_EQ(TradePlatform::getTradePlatformUrl(QStringLiteral("spot_user_ws")),
              QStringLiteral("wss://api.huobi.pro/ws/v2"));
    config->defaultDataSource.set(QStringLiteral("OKX"));
    EXPECT_EQ(messageOf([] { TradePlatform::getTradePlatformUrl(QStringLiteral("spot_user_ws")); }),
              QStringLiteral("spot_user_ws configuration is missing."));
}

TEST_F(TradePlatformTest, UnknownDataSourceFailsWithTheStoredText)
{
    registerExchangeServices();
    config->defaultDataSource.set(QStringLiteral("  Kraken "));
    EXPECT_EQ(messageOf([] { TradePlatformRouter::getDataSourceService(); }),
              QStringLiteral("Unsupported platform service:   Kraken "));
    EXPECT_EQ(messageOf([] { TradePlatform::getTradePlatformUrl(QStringLiteral("spot_ws")); }),
              QStringLiteral("spot_ws configuration is missing."));
}

TEST_F(TradePlatformTest, UnregisteredExchangeServiceIsTheLocatorsNotFoundError)
{
    config->defaultDataSource.set(QStringLiteral("OKX"));
    EXPECT_THROW(TradePlatformRouter::getDataSourceService(), ServiceNotFoundError);
}

TEST_F(TradePlatformTest, NormalisesPlatformNames)
{
    const std::pair<const char *, const char *> cases[] = {
        {"bitget", "Bitget"},    {"BITGET", "Bitget"},
        {" bItGeT\t", "Bitget"}, {"binance", "Binance"},
        {"bybit", "ByBit"},      {"Okx", "OKX"},
        {"htx", "HTX"},          {"  Kraken ", "Kraken"},
        {"kraken", "kraken"},    {"", ""},
        {"Bit get", "Bit get"},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(TradePlatform::normalizePlatformName(QLatin1String(input)), QLatin1String(expected)) << input;
}

TEST_F(TradePlatformTest, IntervalsAreTheSameFifteenEverywhere)
{
    const QStringList labels{"M1", "M3", "M5",  "M15", "M30", "H1", "H2", "H4",
                             "H6", "H8", "H12", "D1",  "D3",  "W1", "1M"};
    const QStringList codes{"1m", "3m", "5m",  "15m", "30m", "1h", "2h", "4h",
                            "6h", "8h", "12h", "1d",  "3d",  "1w", "1M"};
    for (const QVariantMap &item : TradePlatform::platformList()) {
        const QVariantList intervals = item.value(QStringLiteral("interval")).toList();
        ASSERT_EQ(intervals.size(), 15);
        for (qsizetype i = 0; i < intervals.size(); ++i) {
            const QVariantMap interval = intervals[i].toMap();
            EXPECT_EQ(interval.value(QStringLiteral("name")).toString(), labels[i]);
            EXPECT_EQ(interval.value(QStringLiteral("value")).toString(), codes[i]);
        }
    }
}

TEST_F(TradePlatformTest, HtxFuturesLabelsItsStopOrdersAsConditional)
{
    const auto labelsOf = [](const QString &platform, const char *key) {
        QStringList labels;
        for (const QVariant &type : entry(platform).value(QLatin1String(key)).toList())
            labels << type.toMap().value(QStringLiteral("name")).toString() + QLatin1Char('=')
                          + type.toMap().value(QStringLiteral("value")).toString();
        return labels;
    };
    const QStringList takeProfitStopLoss{"market_price=MARKET", "limit_label=LIMIT",
                                         "market_take_profit_stop_loss_label=MARKET_STOP_LOSS",
                                         "limit_take_profit_stop_loss_label=LIMIT_STOP_LOSS"};
    for (const QString &name : kPlatformNames) {
        EXPECT_EQ(labelsOf(name, "spot_order_type"), takeProfitStopLoss) << name.toStdString();
        if (name != QLatin1String("HTX")) {
            EXPECT_EQ(labelsOf(name, "futures_order_type"), takeProfitStopLoss) << name.toStdString();
        }
    }
    EXPECT_EQ(labelsOf(QStringLiteral("HTX"), "futures_order_type"),
              (QStringList{"market_price=MARKET", "limit_label=LIMIT",
                           "conditional_market_order_label=MARKET_STOP_LOSS",
                           "conditional_limit_order_label=LIMIT_STOP_LOSS"}));
}

TEST_F(TradePlatformTest, EndpointOverrideReachesEveryLookup)
{
    const QString local = QStringLiteral("http://127.0.0.1:18080");
    ASSERT_TRUE(TradePlatform::setEndpointOverride(QStringLiteral("okx"), QStringLiteral("spot_http"), local));
    ASSERT_TRUE(TradePlatform::setEndpointOverride(QStringLiteral("Binance"), QStringLiteral("spot_order_ws"),
                                                   QStringLiteral("ws://localhost:18081/ws")));
    config->defaultDataSource.set(QStringLiteral("OKX"));

    EXPECT_EQ(TradePlatform::getPlatformValue(QStringLiteral("spot_http"), QStringLiteral("OKX")), local);
    EXPECT_EQ(TradePlatform::getTradePlatformUrl(QStringLiteral("spot_http")), local);
    EXPECT_EQ(entry(QStringLiteral("OKX")).value(QStringLiteral("spot_http")).toString(), local);
    EXPECT_EQ(TradePlatform::getPlatformValue(QStringLiteral("spot_order_ws"), QStringLiteral("Binance")),
              QStringLiteral("ws://localhost:18081/ws"));
    EXPECT_EQ(entry(QStringLiteral("OKX")).value(QStringLiteral("futures_usdt_http")).toString(),
              QStringLiteral("https://www.okx.com"))
        << "other keys keep their address";

    ASSERT_TRUE(TradePlatform::setEndpointOverride(QStringLiteral("OKX"), QStringLiteral("spot_http"), QString()));
    EXPECT_EQ(TradePlatform::getTradePlatformUrl(QStringLiteral("spot_http")), QStringLiteral("https://www.okx.com"));
    TradePlatform::clearEndpointOverrides();
    EXPECT_THROW(TradePlatform::getPlatformValue(QStringLiteral("spot_order_ws"), QStringLiteral("Binance")), AppError);
}

TEST_F(TradePlatformTest, EndpointOverrideRefusesUnsafeOrUnknownTargets)
{
    struct Row {
        const char *platform;
        const char *key;
        const char *url;
    };
    const Row refused[] = {
        {"Kraken", "spot_http", "https://127.0.0.1"},   // not in the table
        {"OKX", "spot_nav", "https://127.0.0.1"},       // not an address
        {"OKX", "spot_http", "http://api.example.com"}, // plain text off this machine
        {"OKX", "spot_ws", "ws://10.0.0.5:8080/ws"},
        {"OKX", "spot_ws", "http://127.0.0.1:8080/ws"}, // REST scheme for a socket
        {"OKX", "spot_http", "ftp://127.0.0.1"},
        {"OKX", "spot_http", "not a url"},
        {"OKX", "spot_http", "https://user:secret@127.0.0.1"},
    };
    for (const Row &row : refused) {
        EXPECT_FALSE(TradePlatform::setEndpointOverride(QLatin1String(row.platform), QLatin1String(row.key),
                                                        QLatin1String(row.url)))
            << row.platform << " " << row.key << " " << row.url;
    }
    EXPECT_EQ(TradePlatform::getPlatformValue(QStringLiteral("spot_http"), QStringLiteral("OKX")),
              QStringLiteral("https://www.okx.com"));
    EXPECT_TRUE(TradePlatform::setEndpointOverride(QStringLiteral("OKX"), QStringLiteral("spot_ws"),
                                                   QStringLiteral("wss://ws.example.com/ws/v5/public")));
    EXPECT_TRUE(TradePlatform::setEndpointOverride(QStringLiteral("OKX"), QStringLiteral("spot_http"),
                                                   QStringLiteral("http://[::1]:9000")));
}

TEST_F(TradePlatformTest, RedirectKeepsPathsAndUnconfiguredRoles)
{
    ASSERT_TRUE(TradePlatform::redirectEndpoints(QStringLiteral("Binance"), QStringLiteral("http://127.0.0.1:5000/"),
                                                 QStringLiteral("ws://127.0.0.1:5001")));
    const QVariantMap binance = entry(QStringLiteral("Binance"));
    EXPECT_EQ(binance.value(QStringLiteral("spot_http")).toString(), QStringLiteral("http://127.0.0.1:5000"));
    EXPECT_EQ(binance.value(QStringLiteral("ping")).toString(), QStringLiteral("http://127.0.0.1:5000/api/v3/ping"));
    EXPECT_EQ(binance.value(QStringLiteral("spot_ws")).toString(),
              QStringLiteral("ws://127.0.0.1:5001/ws/!miniTicker@arr"));
    EXPECT_EQ(binance.value(QStringLiteral("futures_usdt_ws")).toString(),
              QStringLiteral("ws://127.0.0.1:5001/market/stream?streams=!ticker@arr"));
    EXPECT_EQ(binance.value(QStringLiteral("futures_user_ws")).toString(), QString());
    EXPECT_FALSE(binance.contains(QStringLiteral("spot_order_ws")));

    ASSERT_TRUE(
        TradePlatform::redirectEndpoints(QStringLiteral("OKX"), QString(), QStringLiteral("ws://127.0.0.1:5002")));
    EXPECT_EQ(TradePlatform::getPlatformValue(QStringLiteral("spot_http"), QStringLiteral("OKX")),
              QStringLiteral("https://www.okx.com"))
        << "an empty origin leaves REST alone";
    EXPECT_EQ(TradePlatform::getPlatformValue(QStringLiteral("futures_user_ws"), QStringLiteral("OKX")),
              QStringLiteral("ws://127.0.0.1:5002/ws/v5/private"));
    EXPECT_THROW(TradePlatform::getPlatformValue(QStringLiteral("spot_user_ws"), QStringLiteral("OKX")), AppError);

    EXPECT_FALSE(
        TradePlatform::redirectEndpoints(QStringLiteral("HTX"), QStringLiteral("http://example.com"), QString()));
    EXPECT_FALSE(
        TradePlatform::redirectEndpoints(QStringLiteral("HTX"), QStringLiteral("http://127.0.0.1:1?x=1"), QString()));
    EXPECT_EQ(entry(QStringLiteral("HTX")).value(QStringLiteral("spot_http")).toString(),
              QStringLiteral("https://api.huobi.pro"));
}

TEST_F(TradePlatformTest, IntervalNamesComeFromTheDataSourcesEntry)
{
    config->defaultDataSource.set(QStringLiteral("Binance"));
    const std::pair<const char *, const char *> table[] = {{"15m", "M15"}, {"1m", "M1"}, {"4h", "H4"}, {"1M", "1M"},
                                                           {"1w", "W1"},   {"2m", "2m"}, {"", ""}};
    for (const auto &[value, expected] : table)
        EXPECT_EQ(TradePlatform::getIntervalName(QString::fromLatin1(value)), QString::fromLatin1(expected)) << value;

    config->defaultDataSource.set(QStringLiteral("Kraken"));
    EXPECT_EQ(TradePlatform::getIntervalName(QStringLiteral("15m")), QStringLiteral("15m"));
}

} // namespace
