// Futures position history of HtxService: the closing fills of the chart's
// contracts, each one closed-position row.
#include "exchanges/htx/htx_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/storage/order_config_service.h"
#include "exchanges/htx/orders/htx_fields.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <QDateTime>

#include <cmath>

using namespace HtxFields;

namespace {

constexpr qint64 kMatchWindowMs = 172'799'999; // 48 hours minus 1 ms
constexpr int kMaxClosedPositions = 200;

double firstPositive(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        if (const double value = RowReaders::toDouble(row.value(QLatin1String(key))); value > 0)
            return value;
    return 0;
}

double firstNonZero(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        if (const double value = RowReaders::toDouble(row.value(QLatin1String(key))); value != 0)
            return value;
    return 0;
}

qint64 firstTime(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        if (const qint64 time = HtxService::normalizeHistoryTimeMs(row.value(QLatin1String(key))); time >= 1)
            return time;
    return 0;
}

QString baseAssetOf(const QString &code)
{
    const QString upper = code.trimmed().toUpper();
    if (upper.contains(QLatin1Char('-'))) {
        for (const QString &part : upper.split(QLatin1Char('-')))
            if (!part.trimmed().isEmpty())
                return part.trimmed();
        return {};
    }
    const QString pair = GeneralUtils::normalizeSymbolPair(upper);
    for (const QLatin1String quote : {QLatin1String("USDT"), QLatin1String("USDC"), QLatin1String("USD")})
        if (pair.endsWith(quote) && pair.size() > quote.size())
            return pair.chopped(quote.size());
    return pair;
}

double defaultLeverage()
{
    const OrderConfigService *config = ServiceLocator::instance().find<OrderConfigService>();
    return config && config->lever.value() > 0 ? config->lever.value() : 0;
}

} // namespace

qint64 HtxService::normalizeHistoryTimeMs(const QVariant &value)
{
    const auto fromNumber = [](double number) -> qint64 {
        if (!std::isfinite(number) || number < 1)
            return 0;
        const qint64 whole = static_cast<qint64>(std::trunc(std::min(number, 9.0e15)));
        return whole >= 100'000'000'000LL ? whole : whole * 1000;
    };
    if (RowReaders::isMissing(value))
        return 0;
    if (const auto id = value.typeId(); id == QMetaType::Int || id == QMetaType::LongLong || id == QMetaType::Double)
        return fromNumber(value.toDouble());
    const QString text = RowReaders::trimmed(value);
    if (text.isEmpty())
        return 0;
    bool ok = false;
    if (const double number = text.toDouble(&ok); ok)
        return fromNumber(number);
    QString iso = text;
    if (!iso.contains(QLatin1Char('T')))
        iso.replace(iso.indexOf(QLatin1Char(' ')), 1, QStringLiteral("T"));
    const QDateTime parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
    return parsed.isValid() ? parsed.toMSecsSinceEpoch() : 0;
}

QString HtxService::resolveHtxMatchResultOffset(const QVariantMap &record)
{
    const QString offset = RowReaders::upper(record.value(QStringLiteral("offset")));
    if (offset == QLatin1String("OPEN") || offset == QLatin1String("CLOSE"))
        return offset;
    const QVariant tradeType = first(record, {"trade_type", "tradeType"});
    switch (toInt(tradeType)) {
    case 1:
    case 2:
        return QStringLiteral("OPEN");
    case 3:
    case 4:
    case 5:
    case 6:
        return QStringLiteral("CLOSE");
    default:
        break;
    }
    const QString text = RowReaders::text(tradeType).toLower();
    return text.contains(QLatin1String("close"))  ? QStringLiteral("CLOSE")
           : text.contains(QLatin1String("open")) ? QStringLiteral("OPEN")
                                                  : QString();
}

QVariantMap HtxService::mapFuturesMatchResult(const QVariantMap &record,
                                              const QHash<QString, double> &leverageByContract, double fallbackLeverage)
{
    const QString code = textOf(record, {"contract_code", "contract", "symbol"});
    const QString side = textOf(record, {"direction", "side"}).toUpper();
    const QString offset = resolveHtxMatchResultOffset(record);
    QString positionSide = textOf(record, {"position_side", "positionSide", "pos_side", "posSide"}).toUpper();
    if (positionSide.isEmpty() || positionSide == QLatin1String("BOTH")) {
        if (offset == QLatin1String("OPEN") && (side == QLatin1String("BUY") || side == QLatin1String("SELL")))
            positionSide = side == QLatin1String("BUY") ? QStringLiteral("LONG") : QStringLiteral("SHORT");
        else if (offset == QLatin1String("CLOSE") && (side == QLatin1String("BUY") || side == QLatin1String("SELL")))
            positionSide = side == QLatin1String("BUY") ? QStringLiteral("SHORT") : QStringLiteral("LONG");
    }
    const QString sideLabel = positionSide == QLatin1String("LONG")    ? QStringLiteral("BUY")
                              : positionSide == QLatin1String("SHORT") ? QStringLiteral("SELL")
                              : offset == QLatin1String("CLOSE") && side == QLatin1String("SELL")
                                  ? QStringLiteral("BUY")
                              : offset == QLatin1String("CLOSE") && side == QLatin1String("BUY")
                                  ? QStringLiteral("SELL")
                              : side == QLatin1String("BUY") || side == QLatin1String("SELL") ? side
                                                                                              : QString();
    const double contracts = firstPositive(record,
                                           {"trade_volume", "tradeVolume", "trade_qty", "tradeQty", "match_volume",
                                            "matchVolume", "filled_volume", "filledVolume", "close_volume",
                                            "closeVolume", "closed_volume", "closedVolume", "volume", "qty", "amount"});
    const double tradePrice = firstPositive(record,
                                            {"trade_price", "tradePrice", "match_price", "matchPrice", "price"});
    double openAvg = firstPositive(record, {"open_price", "openPrice", "open_price_avg", "openPriceAvg",
                                            "avg_open_price", "avgOpenPrice", "open_avg_px", "openAvgPx", "entry_price",
                                            "entryPrice", "cost_open", "order_price", "orderPrice"});
    double closePrice = firstPositive(record, {"close_price", "closePrice", "close_price_avg", "closePriceAvg",
                                               "avg_close_price", "avgClosePrice", "close_avg_px", "closeAvgPx",
                                               "exit_price", "exitPrice", "trade_avg_price", "tradeAvgPrice"});
    openAvg = openAvg > 0 ? openAvg : tradePrice;
    closePrice = closePrice > 0 ? closePrice : tradePrice;
    if (openAvg <= 0 && closePrice > 0)
        openAvg = closePrice;
    if (closePrice <= 0 && openAvg > 0)
        closePrice = openAvg;
    const double pnl = firstNonZero(record, {"real_profit", "realProfit", "offset_profitloss", "offsetProfitLoss",
                                             "offset_profit_loss", "offsetProfitloss", "realized_pnl", "realizedPnl",
                                             "close_profit", "closeProfit", "profit", "pnl", "trade_profit",
                                             "tradeProfit", "closed_pnl", "closedPnl", "net_profit", "netProfit"});
    double leverage = firstPositive(record, {"lever_rate", "leverRate", "leverage", "lever"});
    if (leverage <= 0) {
        const QString key = code.toUpper();
        leverage = leverageByContract.value(key, leverageByContract.value(QString(key).remove(QLatin1Char('-'))));
    }
    if (leverage <= 0)
        leverage = fallbackLeverage;
    double quote = firstPositive(record, {"trade_turnover", "tradeTurnover", "turnover", "trade_amount", "tradeAmount",
                                          "close_amount", "closeAmount", "notional"});
    // No contract sizes are cached yet: the base quantity comes from the turnover.
    const double baseQty = quote > 0 && closePrice > 0 ? quote / closePrice : 0;
    double margin = firstPositive(record, {"margin", "position_margin", "positionMargin", "margin_balance",
                                           "marginBalance", "trade_margin", "tradeMargin", "close_margin",
                                           "closeMargin", "order_margin", "orderMargin"});
    if (margin <= 0)
        margin = quote > 0 && leverage > 0 ? quote / leverage : 0;
    double rate = firstNonZero(record, {"profit_rate", "profitRate", "pnl_ratio", "pnlRatio", "return_rate",
                                        "returnRate", "yield_rate", "yieldRate", "roe"});
    if (std::abs(rate) <= 1)
        rate *= 100;
    double pnlRatio = margin > 0 ? pnl / margin * 100 : 0;
    if (pnlRatio == 0)
        pnlRatio = rate != 0 ? rate : (quote > 0 ? pnl / quote * 100 : 0);
    qint64 openTime = firstTime(record, {"open_time", "openTime", "open_date", "openDate", "created_at", "create_date",
                                         "createTime"});
    qint64 closeTime = firstTime(record, {"close_time", "closeTime", "close_date", "closeDate", "trade_time",
                                          "tradeTime", "match_time", "matchTime", "finished_at", "finishedAt",
                                          "updated_at", "update_time", "updateTime"});
    if (openTime < 1 && closeTime > 0)
        openTime = closeTime;
    if (closeTime < 1 && openTime > 0)
        closeTime = openTime;
    const QVariant priceType = first(record, {"order_price_type", "orderPriceType"});
    const QString orderType = RowReaders::isMissing(priceType) ? QStringLiteral("market")
                                                               : RowReaders::text(priceType).toLower();
    QString marginCoin = textOf(record, {"margin_asset", "marginAsset", "margin_coin", "marginCoin", "settle_coin",
                                         "settleCoin"})
                             .toUpper();
    if (marginCoin.isEmpty())
        marginCoin = code.toUpper().contains(QLatin1String("USDC"))   ? QStringLiteral("USDC")
                     : code.toUpper().contains(QLatin1String("USDT")) ? QStringLiteral("USDT")
                                                                      : QString();
    const bool inQuote = quote > 0 && !marginCoin.isEmpty();
    const double qty = inQuote ? quote : (baseQty > 0 ? baseQty : contracts);
    const QVariant orderId = first(record, {"order_id_str", "order_id"});
    const QVariant clientOrderId = record.value(QStringLiteral("client_order_id"));

    QVariantMap row;
    row.insert(QStringLiteral("symbol"), code);
    row.insert(QStringLiteral("side"), sideLabel);
    row.insert(QStringLiteral("positionSide"), positionSide);
    row.insert(QStringLiteral("type"), orderType.toUpper());
    row.insert(QStringLiteral("typeLabel"), resolveOrderTypeLabel(orderType, false, false));
    row.insert(QStringLiteral("price"), tradePrice);
    row.insert(QStringLiteral("qty"), qty);
    row.insert(QStringLiteral("executedQty"), qty);
    row.insert(QStringLiteral("baseQty"), baseQty);
    row.insert(QStringLiteral("contractQty"), contracts);
    row.insert(QStringLiteral("quoteQty"), quote);
    row.insert(QStringLiteral("baseAsset"), inQuote ? marginCoin : baseAssetOf(code));
    row.insert(QStringLiteral("quantityUnit"), inQuote ? QStringLiteral("quote") : QStringLiteral("base"));
    row.insert(QStringLiteral("openAvgPrice"), openAvg);
    row.insert(QStringLiteral("closePrice"), closePrice);
    row.insert(QStringLiteral("unrealizedPnl"), pnl);
    row.insert(QStringLiteral("realizedPnl"), pnl);
    row.insert(QStringLiteral("pnlRatio"), pnlRatio);
    row.insert(QStringLiteral("margin"), margin);
    row.insert(QStringLiteral("notional"), quote);
    row.insert(QStringLiteral("leverage"), leverage);
    row.insert(QStringLiteral("marginCoin"), marginCoin);
    row.insert(QStringLiteral("settleCoin"), marginCoin);
    row.insert(QStringLiteral("stopPrice"), 0.0);
    row.insert(QStringLiteral("takeProfitPrice"), 0.0);
    row.insert(QStringLiteral("stopLossPrice"), 0.0);
    row.insert(QStringLiteral("status"), QStringLiteral("CLOSED"));
    row.insert(QStringLiteral("statusLabel"), i18n(QStringLiteral("fully_closed_label")));
    row.insert(QStringLiteral("openTime"), openTime);
    row.insert(QStringLiteral("closeTime"), closeTime);
    row.insert(QStringLiteral("time"), closeTime >= 1 ? closeTime : openTime);
    row.insert(QStringLiteral("orderId"), RowReaders::isMissing(orderId) ? QVariant(QString()) : orderId);
    row.insert(QStringLiteral("clientOrderId"),
               RowReaders::isMissing(clientOrderId) ? QVariant(QString()) : clientOrderId);
    row.insert(QStringLiteral("reduceOnly"), true);
    row.insert(QStringLiteral("isAlgo"), false);
    row.insert(QStringLiteral("isPlan"), false);
    row.insert(QStringLiteral("marginType"), QStringLiteral("CROSS"));
    row.insert(QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(code));
    return row;
}

QCoro::Task<QList<QVariantMap>> HtxService::fetchFuturesPositionHistory(ApiCredentials credentials)
{
    const QString base = TradePlatform::getPlatformValue(QStringLiteral("futures_usdt_http"), platformName());
    const qint64 end = Clock::current().nowMs();
    const double leverage = defaultLeverage();
    const QStringList codes = resolveChartContractCodes();
    QList<QVariantMap> rows;
    if (codes.isEmpty())
        co_return rows;
    const QHash<QString, double> leverageByContract = co_await fetchCrossLeverageByContract(credentials, base, codes);
    for (const QString &code : codes) {
        const QVariantMap body{{QStringLiteral("contract"), code},
                               {QStringLiteral("trade_type"), 0},
                               {QStringLiteral("start_time"), end - kMatchWindowMs},
                               {QStringLiteral("end_time"), end},
                               {QStringLiteral("direct"), QStringLiteral("prev")}};
        try {
            const QVariantMap reply = requireOk(
                co_await signedPost(credentials.apiKey, credentials.apiSecret, base, body,
                                    QStringLiteral("/linear-swap-api/v3/swap_cross_matchresults"),
                                    credentials.statusProbe));
            for (const QVariant &record : extractHtxList(reply, {QStringLiteral("trades"), QStringLiteral("list"),
                                                                 QStringLiteral("data"), QStringLiteral("rows")})) {
                if (resolveHtxMatchResultOffset(record.toMap()) != QLatin1String("CLOSE"))
                    continue;
                rows << mapFuturesMatchResult(record.toMap(), leverageByContract, leverage);
                if (rows.size() >= kMaxClosedPositions)
                    co_return rows;
            }
        } catch (...) {
            debugPrint(QStringLiteral("HTX fetch match results error: %1\n")
                           .arg(UnhandledErrors::describe(std::current_exception())));
            throw;
        }
    }
    co_return rows;
}

namespace {

void collectLeverage(const QVariant &node, QHash<QString, double> &leverage)
{
    if (node.typeId() == QMetaType::QVariantList) {
        for (const QVariant &entry : node.toList())
            collectLeverage(entry, leverage);
        return;
    }
    if (node.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = node.toMap();
    const QString code = textOf(map, {"contract_code", "contractCode", "contract", "symbol"}).toUpper();
    if (const double lever = numberOf(map, {"lever_rate", "leverRate", "leverage", "lever"});
        !code.isEmpty() && lever > 0) {
        leverage.insert(code, lever);
        leverage.insert(QString(code).remove(QLatin1Char('-')), lever);
    }
    collectLeverage(first(map, {"contract_detail", "contractDetail", "details", "contracts"}), leverage);
}

} // namespace

QCoro::Task<std::optional<double>> HtxService::fetchFuturesSymbolLeverage(ApiCredentials credentials, QString symbol,
                                                                          QString mode)
{
    if (mode.trimmed().toUpper() == QLatin1String("COIN"))
        co_return std::nullopt;
    const QString code = resolveHtxContractCode(symbol, true).trimmed().toUpper();
    if (code.isEmpty())
        co_return std::nullopt;
    const QString base = TradePlatform::getPlatformValue(QStringLiteral("futures_usdt_http"), platformName());
    const QHash<QString, double> leverage = co_await fetchCrossLeverageByContract(credentials, base, {code});
    if (const double lever = leverage.value(code); lever >= 1)
        co_return lever;
    co_return std::nullopt;
}

QCoro::Task<QHash<QString, double>> HtxService::fetchCrossLeverageByContract(ApiCredentials credentials,
                                                                             QString baseUrl, QStringList codes)
{
    QHash<QString, double> leverage;
    const auto pull = [&](QVariantMap body) -> QCoro::Task<> {
        const HttpServiceResponse<QJsonValue> response =
            co_await signedPost(credentials.apiKey, credentials.apiSecret, baseUrl, body,
                                QStringLiteral("/linear-swap-api/v1/swap_cross_account_info"), {});
        if (response.statusCode != 200 || !response.data || !response.data->isObject())
            co_return;
        const QVariantMap reply = response.data->toVariant().toMap();
        if (!isHtxOkResponse(reply))
            co_return;
        for (const QVariant &record :
             extractHtxList(reply, {QStringLiteral("contract_detail"), QStringLiteral("contractDetail"),
                                    QStringLiteral("data"), QStringLiteral("list"), QStringLiteral("rows")}))
            collectLeverage(record, leverage);
    };
    try {
        co_await pull({});
        // An account-wide reply without contracts: ask per contract.
        QStringList asked;
        if (leverage.isEmpty())
            for (const QString &code : codes)
                if (const QString upper = code.trimmed().toUpper(); !upper.isEmpty() && !asked.contains(upper)) {
                    asked << upper;
                    co_await pull({{QStringLiteral("contract_code"), upper}});
                }
    } catch (...) {
        leverage.clear();
    }
    co_return leverage;
}
