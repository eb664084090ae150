// The lists of the home data list: futures open-order assembly and pending
// edits, positions with pending TP/SL and closing flags, spot open orders
// with pending TP/SL and cancels, assets, and the runtime log.

#include "core/trading/data_list/home_data_list_controller.h"

#include "core/accounts/account_key_utils.h"
#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/orders/service/account_cache.h"
#include "core/trading/data_list/futures_open_order_classification.h"
#include "core/trading/data_list/row_fields.h"
#include "core/trading/data_list/spot_order_rows.h"
#include "core/trading/futures_open_order_modify_support.h"
#include "framework/clock.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

using namespace RowFields;

qint64 nowMs()
{
    return Clock::current().nowMs();
}

void setMember(Rx<QSet<QString>> &set, const QString &key, bool member)
{
    if (set().contains(key) == member)
        return;
    set.mutate([&](QSet<QString> &keys) {
        if (member)
            keys.insert(key);
        else
            keys.remove(key);
    });
}

// The use cases' handle on the list: forwards while the controller lives.
class PendingRowsHandle final : public HomeDataListPendingRows {
public:
    explicit PendingRowsHandle(HomeDataListController *controller) : m_controller(controller) {}
    void detach() { m_controller = nullptr; }

    int resolveFuturesOpenOrderType(const QVariantMap &row) const override
    {
        return FuturesOpenOrderClassification::resolveFuturesOpenOrderType(row);
    }
    void setPendingFuturesOpenOrderModify(const FuturesOpenOrderPendingModify &modify) override
    {
        if (m_controller)
            m_controller->setPendingFuturesOpenOrderModify(modify);
    }
    void updatePendingFuturesOpenOrderModifyIdentity(const QVariantMap &row, const QVariantMap &nextRow) override
    {
        if (m_controller)
            m_controller->updatePendingFuturesOpenOrderModifyIdentity(row, nextRow);
    }
    void clearPendingFuturesOpenOrderModify(const QVariantMap &row) override
    {
        if (m_controller)
            m_controller->clearPendingFuturesOpenOrderModify(row);
    }
    void setPendingFuturesTpSl(const QVariantMap &position, std::optional<double> tp, std::optional<double> sl) override
    {
        if (m_controller)
            m_controller->setPendingFuturesTpSl(position, tp, sl);
    }
    void clearPendingFuturesTpSl(const QVariantMap &position, bool clearTp, bool clearSl) override
    {
        if (m_controller)
            m_controller->clearPendingFuturesTpSl(position, clearTp, clearSl);
    }
    void setPendingSpotOpenOrderTpSl(const QVariantMap &row, std::optional<double> tp,
                                     std::optional<double> sl) override
    {
        if (m_controller)
            m_controller->setPendingSpotOpenOrderTpSl(row, tp, sl);
    }
    void clearPendingSpotOpenOrderTpSl(const QVariantMap &row, bool clearTp, bool clearSl) override
    {
        if (m_controller)
            m_controller->clearPendingSpotOpenOrderTpSl(row, clearTp, clearSl);
    }
    bool isClosed() const override { return !m_controller || m_controller->isClosed(); }

private:
    HomeDataListController *m_controller;
};

} // namespace

std::shared_ptr<HomeDataListPendingRows> HomeDataListController::pendingRowsHandle()
{
    if (!m_pendingRowsHandle)
        m_pendingRowsHandle = std::make_shared<PendingRowsHandle>(this);
    return m_pendingRowsHandle;
}

void HomeDataListController::detachPendingRowsHandle()
{
    if (m_pendingRowsHandle)
        static_cast<PendingRowsHandle *>(m_pendingRowsHandle.get())->detach();
}

void HomeDataListController::afterFrame(std::function<void()> step)
{
    const std::weak_ptr<RefreshState> alive = m_refresh;
    QTimer::singleShot(0, [this, alive, step = std::move(step)] {
        if (const auto state = alive.lock(); state && state->alive && !m_closed)
            step();
    });
}

// --- futures open orders ---

QList<QVariantMap> HomeDataListController::buildCurrentFuturesOpenOrderRows() const
{
    return cloneSnapshotRows(buildCurrentTradingSnapshot().futuresOpenOrders);
}

QList<QVariantMap> HomeDataListController::applyFuturesOpenOrderFilters(const QList<QVariantMap> &input,
                                                                        bool useListFilters)
{
    QList<QVariantMap> rows = useListFilters ? applyFilters(input) : input;
    std::function<QList<QVariantMap>(const QList<QVariantMap> &)> keep;
    if (useListFilters)
        keep = [this](const QList<QVariantMap> &pending) { return applyFilters(pending); };
    rows = pendingFuturesOpenOrderModifies.apply(rows, keep);
    rows = FuturesOpenOrderAssembly::attachTpSlToPrimaryOrders(rows);
    rows = FuturesOpenOrderAssembly::stableSortOpenOrdersByTimeDesc(std::move(rows));
    if (rows.isEmpty())
        return {};
    rows = FuturesOpenOrderAssembly::groupOrderLegs(rows);
    return FuturesOpenOrderAssembly::stabilizeDisplayOrder(rows, futuresOpenOrderDisplayAnchors);
}

void HomeDataListController::setPendingFuturesOpenOrderModify(const FuturesOpenOrderPendingModify &modify)
{
    pendingFuturesOpenOrderModifies.set(modify, nowMs());
}

void HomeDataListController::updatePendingFuturesOpenOrderModifyIdentity(const QVariantMap &row,
                                                                         const QVariantMap &nextRow)
{
    pendingFuturesOpenOrderModifies.updateIdentity(row, nextRow, nowMs());
}

void HomeDataListController::clearPendingFuturesOpenOrderModify(const QVariantMap &row)
{
    pendingFuturesOpenOrderModifies.clear(row);
}

void HomeDataListController::scheduleReconcilePendingFuturesOpenOrders(const QList<QVariantMap> &rows)
{
    if (pendingFuturesOpenOrderModifies.isEmpty() || m_openOrderReconcileScheduled)
        return;
    m_openOrderReconcileScheduled = true;
    afterFrame([this, rows] {
        m_openOrderReconcileScheduled = false;
        reconcilePendingFuturesOpenOrders(rows);
    });
}

void HomeDataListController::reconcilePendingFuturesOpenOrders(const QList<QVariantMap> &rows)
{
    pendingFuturesOpenOrderModifies.reconcile(rows, nowMs(), futuresOpenOrderDisplayAnchors);
}

QVariantMap HomeDataListController::resolveFuturesOrderSourceRow(const QVariantMap &row)
{
    return RowReaders::flag(row, QStringLiteral("isPendingModify"))
               ? FuturesOpenOrderModifySupport::resolveSourceRow(row)
               : row;
}

QString HomeDataListController::buildFuturesCancelKey(const QVariantMap &input)
{
    const QVariantMap row = resolveFuturesOrderSourceRow(input);
    const QString prefix = trimmed(row, "accountKey") + QLatin1Char('|') + upper(row, "symbol");
    const std::pair<const char *, const char *> rules[] = {{"groupKey", "|group:"},
                                                           {"orderId", "|orderId:"},
                                                           {"clientOrderId", "|clientOrderId:"},
                                                           {"algoId", "|algoId:"},
                                                           {"clientAlgoId", "|clientAlgoId:"}};
    for (const auto &[key, label] : rules) {
        if (const QString id = trimmed(row, key); !id.isEmpty())
            return prefix + QLatin1String(label) + id;
    }
    return prefix;
}

bool HomeDataListController::isFuturesOrderCanceling(const QVariantMap &row) const
{
    return cancelingFuturesOrderKeys().contains(buildFuturesCancelKey(row));
}

void HomeDataListController::setFuturesOrderCanceling(const QVariantMap &row, bool canceling)
{
    setMember(cancelingFuturesOrderKeys, buildFuturesCancelKey(row), canceling);
}

// --- futures positions ---

QList<QVariantMap> HomeDataListController::buildCurrentFuturesPositionRows() const
{
    return cloneSnapshotRows(buildCurrentTradingSnapshot().futuresPositions);
}

qint64 HomeDataListController::resolvePositionOrderTime(const QVariantMap &row)
{
    for (const char *key : {"time", "openTime", "openTs", "createTime", "createdTime", "cTime", "ctime", "timestamp",
                            "uTime", "updateTime", "updatedTime"}) {
        qint64 value = RowReaders::timeMs(row.value(QLatin1String(key)));
        if (value > 0 && value < 100'000'000'000LL)
            value *= 1000;
        if (value > 0)
            return value;
    }
    return 0;
}

QList<QVariantMap> HomeDataListController::applyFuturesPositionFilters(const QList<QVariantMap> &input) const
{
    QList<QVariantMap> rows = applyFilters(input);
    if (rows.size() < 2)
        return rows;
    std::stable_sort(rows.begin(), rows.end(), [](const QVariantMap &a, const QVariantMap &b) {
        const qint64 ta = resolvePositionOrderTime(a);
        const qint64 tb = resolvePositionOrderTime(b);
        if (ta != tb)
            return ta > tb;
        const auto text = [](const QVariantMap &row, const char *key, bool toUpper) {
            const QString value = RowReaders::text(row.value(QLatin1String(key)));
            return toUpper ? value.toUpper() : value;
        };
        for (const auto &[key, toUpper] : {std::pair{"accountKey", false}, std::pair{"symbol", true},
                                           std::pair{"positionSide", true}, std::pair{"side", true}}) {
            if (const int c = text(a, key, toUpper).compare(text(b, key, toUpper)))
                return c < 0;
        }
        return false;
    });
    return rows;
}

QVariantMap HomeDataListController::buildFuturesPositionDisplayRow(const QVariantMap &source) const
{
    QVariantMap row;
    for (const char *key :
         {"platform", "account", "accountKey", "symbol", "side", "positionSide", "mode", "productType", "marginType",
          "tpAlgoId", "tpClientAlgoId", "slAlgoId", "slClientAlgoId", "time"}) {
        const QVariant value = source.value(QLatin1String(key));
        row.insert(QLatin1String(key), RowReaders::isMissing(value) ? QVariant(QString()) : value);
    }
    for (const char *key : {"qty", "openAvgPrice", "closePrice", "marginRatio", "margin", "currentPrice",
                            "unrealizedPnl", "pnlRatio", "leverage", "notional"})
        row.insert(QLatin1String(key), number(source, key));
    // A position counted in contracts closes whole in them; its row shows the base coin.
    if (source.contains(QStringLiteral("contracts")))
        row.insert(QStringLiteral("contracts"), number(source, "contracts"));
    const QVariant perpetual = source.value(QStringLiteral("isPerpetual"));
    row.insert(QStringLiteral("isPerpetual"), RowReaders::isMissing(perpetual) ? QVariant(false) : perpetual);
    row.insert(QStringLiteral("tp"), resolveDisplayTpForFuturesPosition(row, number(source, "takeProfitPrice")));
    row.insert(QStringLiteral("sl"), resolveDisplaySlForFuturesPosition(row, number(source, "stopLossPrice")));
    return row;
}

HomeDataListController::PositionSummary HomeDataListController::buildFuturesPositionSummary(
    const QList<QVariantMap> &rows)
{
    PositionSummary summary;
    for (const QVariantMap &row : rows) {
        summary.floatingPnl += number(row, "unrealizedPnl");
        summary.totalPositionSize += std::abs(number(row, "notional"));
        summary.totalMargin += number(row, "margin");
    }
    return summary;
}

namespace {

HomeDataListController::BalanceInfo balanceOfMap(const QVariantMap &map)
{
    const QVariant asset = RowReaders::firstPresent(map, {QStringLiteral("asset"), QStringLiteral("symbol"),
                                                          QStringLiteral("currency")});
    const QVariant amount = RowReaders::firstPresent(map, {QStringLiteral("amount"), QStringLiteral("balance"),
                                                           QStringLiteral("total")});
    return {RowReaders::upper(asset), RowReaders::toDouble(amount)};
}

bool isScalar(const QVariant &balance)
{
    const auto type = balance.typeId();
    return type == QMetaType::QString || type == QMetaType::Int || type == QMetaType::LongLong
           || type == QMetaType::Double || type == QMetaType::UInt || type == QMetaType::ULongLong;
}

// Totals per asset in order of first appearance, of the map elements `keep` accepts.
QList<HomeDataListController::BalanceInfo> totals(
    const QVariantList &list, const std::function<bool(const HomeDataListController::BalanceInfo &)> &keep)
{
    QList<HomeDataListController::BalanceInfo> result;
    for (const QVariant &element : list) {
        if (element.typeId() != QMetaType::QVariantMap)
            continue;
        const auto info = balanceOfMap(element.toMap());
        if (!keep(info))
            continue;
        auto found = std::find_if(result.begin(), result.end(), [&](const auto &r) { return r.asset == info.asset; });
        if (found == result.end())
            result.append(info);
        else
            found->amount += info.amount;
    }
    return result;
}

} // namespace

QList<HomeDataListController::BalanceInfo> HomeDataListController::resolveBalanceInfos(
    const QVariant &balance, const QStringList &preferredAssets)
{
    QStringList preferred;
    for (const QString &asset : preferredAssets) {
        const QString a = asset.trimmed().toUpper();
        if (!a.isEmpty() && !preferred.contains(a))
            preferred.append(a);
    }
    if (RowReaders::isMissing(balance))
        return {};
    if (isScalar(balance)) {
        const double amount = RowReaders::toDouble(balance);
        return amount > 0 ? QList<BalanceInfo>{{QString(), amount}} : QList<BalanceInfo>{};
    }
    if (balance.typeId() == QMetaType::QVariantMap) {
        const BalanceInfo info = balanceOfMap(balance.toMap());
        return info.amount <= 0 && !preferred.contains(info.asset) ? QList<BalanceInfo>{} : QList<BalanceInfo>{info};
    }
    if (balance.typeId() != QMetaType::QVariantList)
        return {};
    const QList<BalanceInfo> all = totals(balance.toList(), [&](const BalanceInfo &info) {
        return info.amount > 0 || preferred.contains(info.asset);
    });
    if (all.isEmpty() || preferred.isEmpty())
        return all;
    QList<BalanceInfo> result;
    for (const QString &asset : preferred) {
        const auto found = std::find_if(all.begin(), all.end(), [&](const BalanceInfo &i) { return i.asset == asset; });
        if (found != all.end())
            result.append(*found);
    }
    return result.isEmpty() ? QList<BalanceInfo>{all.first()} : result;
}

QList<HomeDataListController::BalanceInfo> HomeDataListController::resolveAllBalanceInfos(const QVariant &balance)
{
    if (RowReaders::isMissing(balance))
        return {};
    if (isScalar(balance)) {
        const double amount = RowReaders::toDouble(balance);
        return amount > 0 ? QList<BalanceInfo>{{QString(), amount}} : QList<BalanceInfo>{};
    }
    if (balance.typeId() == QMetaType::QVariantMap) {
        const BalanceInfo info = balanceOfMap(balance.toMap());
        return info.amount > 0 ? QList<BalanceInfo>{info} : QList<BalanceInfo>{};
    }
    if (balance.typeId() != QMetaType::QVariantList)
        return {};
    QList<BalanceInfo> all = totals(balance.toList(), [](const BalanceInfo &info) { return info.amount > 0; });
    std::stable_sort(all.begin(), all.end(), [](const BalanceInfo &a, const BalanceInfo &b) {
        return a.amount != b.amount ? a.amount > b.amount : a.asset < b.asset;
    });
    return all;
}

QList<HomeDataListController::BalanceInfo> HomeDataListController::resolveCurrentLoginAccountBalanceInfos() const
{
    const std::optional<QVariantMap> account = currentAccount();
    if (!account)
        return {};
    return resolveBalanceInfos(account->value(QStringLiteral("balance")),
                               {QStringLiteral("USDT"), QStringLiteral("USDC")});
}

std::optional<HomeDataListController::BalanceInfo> HomeDataListController::resolveCurrentLoginAccountBalanceInfo(
    const QString &asset) const
{
    const std::optional<QVariantMap> account = currentAccount();
    if (!account)
        return std::nullopt;
    const QList<BalanceInfo> infos = resolveBalanceInfos(account->value(QStringLiteral("balance")),
                                                         {asset, QStringLiteral("USDT"), QStringLiteral("USDC")});
    return infos.isEmpty() ? std::nullopt : std::optional<BalanceInfo>(infos.first());
}

QString HomeDataListController::buildFuturesCloseKey(const QVariantMap &row)
{
    return trimmed(row, "accountKey") + QLatin1Char('|') + upper(row, "symbol") + QLatin1Char('|')
           + upper(row, "positionSide") + QLatin1Char('|') + upper(row, "side");
}

void HomeDataListController::setPendingFuturesTpSl(const QVariantMap &row, std::optional<double> tp,
                                                   std::optional<double> sl)
{
    pendingFuturesPositionTpSl.set(buildFuturesCloseKey(row), tp, sl, nowMs());
}

void HomeDataListController::clearPendingFuturesTpSl(const QVariantMap &row, bool clearTp, bool clearSl)
{
    pendingFuturesPositionTpSl.clear(buildFuturesCloseKey(row), clearTp, clearSl);
}

double HomeDataListController::resolveDisplayTpForFuturesPosition(const QVariantMap &row, double fallback) const
{
    return pendingFuturesPositionTpSl.takeProfit(buildFuturesCloseKey(row)).value_or(fallback);
}

double HomeDataListController::resolveDisplaySlForFuturesPosition(const QVariantMap &row, double fallback) const
{
    return pendingFuturesPositionTpSl.stopLoss(buildFuturesCloseKey(row)).value_or(fallback);
}

void HomeDataListController::scheduleReconcilePendingFuturesTpSl(const QList<QVariantMap> &rows)
{
    scheduleTpSlReconcile(pendingFuturesPositionTpSl, m_positionTpSlReconcileScheduled, rows,
                          &HomeDataListController::reconcilePendingFuturesTpSl);
}

void HomeDataListController::reconcilePendingFuturesTpSl(const QList<QVariantMap> &rows)
{
    pendingFuturesPositionTpSl.reconcile(tpSlRowPrices(rows, &HomeDataListController::buildFuturesCloseKey), nowMs());
}

void HomeDataListController::scheduleTpSlReconcile(
    PendingTpSlValues &values, bool &scheduled, const QList<QVariantMap> &rows,
    void (HomeDataListController::*reconcile)(const QList<QVariantMap> &))
{
    if (values.isEmpty() || scheduled)
        return;
    scheduled = true;
    afterFrame([this, &scheduled, rows, reconcile] {
        scheduled = false;
        (this->*reconcile)(rows);
    });
}

QList<PendingTpSlValues::RowPrices> HomeDataListController::tpSlRowPrices(
    const QList<QVariantMap> &rows, const std::function<QString(const QVariantMap &)> &keyOf) const
{
    QList<PendingTpSlValues::RowPrices> prices;
    for (const QVariantMap &row : rows)
        prices.append({keyOf(row), number(row, "takeProfitPrice"), number(row, "stopLossPrice")});
    return prices;
}

void HomeDataListController::setFuturesPositionClosing(const QVariantMap &row, bool closing, bool partial)
{
    const QString key = buildFuturesCloseKey(row);
    setMember(closingFuturesPositionKeys, key, closing && !partial);
    setMember(partialClosingFuturesPositionKeys, key, closing && partial);
}

bool HomeDataListController::isFuturesPositionClosing(const QVariantMap &row) const
{
    return isFuturesPositionAllClosing(row) || isFuturesPositionPartialClosing(row);
}

bool HomeDataListController::isFuturesPositionAllClosing(const QVariantMap &row) const
{
    return closingFuturesPositionKeys().contains(buildFuturesCloseKey(row));
}

bool HomeDataListController::isFuturesPositionPartialClosing(const QVariantMap &row) const
{
    return partialClosingFuturesPositionKeys().contains(buildFuturesCloseKey(row));
}

double HomeDataListController::parseInputDouble(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

// --- spot open orders ---

QList<QVariantMap> HomeDataListController::buildCurrentSpotOpenOrderRows() const
{
    return cloneSnapshotRows(buildCurrentTradingSnapshot().spotOpenOrders);
}

int HomeDataListController::countSpotOpenOrdersForDisplay(const QList<QVariantMap> &input, bool useListFilters) const
{
    const QList<QVariantMap> rows = useListFilters ? applyFilters(input) : input;
    QSet<QString> keys;
    int single = 0;
    for (const QVariantMap &row : rows) {
        const QString key = SpotOrderRows::resolveSpotTpSlGroupKeyForCount(row);
        if (key.isEmpty())
            ++single;
        else
            keys.insert(key);
    }
    return single + int(keys.size());
}

QString HomeDataListController::buildSpotOpenOrderTpSlKey(const QVariantMap &row) const
{
    const QVariant symbol = RowReaders::firstPresent(row, {QStringLiteral("rawSymbol"), QStringLiteral("symbol")});
    const double price = RowReaders::toDouble(
        RowReaders::firstPresent(row, {QStringLiteral("price"), QStringLiteral("orderPrice"), QStringLiteral("orderPx"),
                                       QStringLiteral("ordPx"), QStringLiteral("px")}));
    const double qty = RowReaders::toDouble(
        RowReaders::firstPresent(row, {QStringLiteral("qty"), QStringLiteral("size"), QStringLiteral("newSize"),
                                       QStringLiteral("baseQty")}));
    const auto fixed = [](double value) { return value > 0 ? QString::number(value, 'f', 8) : QStringLiteral("0"); };
    // Rows of one account may name it in different forms (the chart's rows and the lists').
    QString accountKey = resolveRowAccountKey(row);
    const std::optional<QString> current = resolveCurrentLoginAccountKey();
    if (current && !accountKey.isEmpty()
        && AccountKeyUtils::keysReferToSameAccount(
            *current, accountKey,
            RowReaders::trimmed(currentAccount().value_or(QVariantMap{}).value(QStringLiteral("platform"))),
            trimmed(row, "platform")))
        accountKey = *current;
    return QStringList{accountKey,
                       GeneralUtils::normalizeSymbolPair(RowReaders::text(symbol)),
                       upper(row, "side"),
                       upper(row, "type"),
                       trimmed(row, "planType"),
                       QStringLiteral("p:") + fixed(price),
                       QStringLiteral("q:") + fixed(qty)}
        .join(QLatin1Char('|'));
}

void HomeDataListController::setPendingSpotOpenOrderTpSl(const QVariantMap &row, std::optional<double> tp,
                                                         std::optional<double> sl)
{
    pendingSpotOpenOrderTpSl.set(buildSpotOpenOrderTpSlKey(row), tp, sl, nowMs());
}

void HomeDataListController::clearPendingSpotOpenOrderTpSl(const QVariantMap &row, bool clearTp, bool clearSl)
{
    pendingSpotOpenOrderTpSl.clear(buildSpotOpenOrderTpSlKey(row), clearTp, clearSl);
}

double HomeDataListController::resolveDisplayTpForSpotOpenOrder(const QVariantMap &row, double fallback) const
{
    return pendingSpotOpenOrderTpSl.takeProfit(buildSpotOpenOrderTpSlKey(row)).value_or(fallback);
}

double HomeDataListController::resolveDisplaySlForSpotOpenOrder(const QVariantMap &row, double fallback) const
{
    return pendingSpotOpenOrderTpSl.stopLoss(buildSpotOpenOrderTpSlKey(row)).value_or(fallback);
}

void HomeDataListController::scheduleReconcilePendingSpotOpenOrderTpSl(const QList<QVariantMap> &rows)
{
    scheduleTpSlReconcile(pendingSpotOpenOrderTpSl, m_spotTpSlReconcileScheduled, rows,
                          &HomeDataListController::reconcilePendingSpotOpenOrderTpSl);
}

void HomeDataListController::reconcilePendingSpotOpenOrderTpSl(const QList<QVariantMap> &rows)
{
    pendingSpotOpenOrderTpSl.reconcile(tpSlRowPrices(rows,
                                                     [this](const QVariantMap &row) {
                                                         return buildSpotOpenOrderTpSlKey(row);
                                                     }),
                                       nowMs());
}

QString HomeDataListController::buildSpotCancelKey(const QVariantMap &row)
{
    const QVariant symbol = RowReaders::firstPresent(row, {QStringLiteral("rawSymbol"), QStringLiteral("symbol")});
    const QString prefix = trimmed(row, "accountKey") + QLatin1Char('|') + RowReaders::upper(symbol);
    const std::pair<const char *, const char *> rules[] = {{"groupKey", "|group:"},
                                                           {"orderId", "|orderId:"},
                                                           {"clientOrderId", "|clientOrderId:"},
                                                           {"algoId", "|algoId:"}};
    for (const auto &[key, label] : rules) {
        if (const QString id = trimmed(row, key); !id.isEmpty())
            return prefix + QLatin1String(label) + id;
    }
    return prefix;
}

bool HomeDataListController::isSpotOrderCanceling(const QVariantMap &row) const
{
    return spotCancelingKeys().contains(buildSpotCancelKey(row));
}

void HomeDataListController::setSpotOrderCanceling(const QVariantMap &row, bool canceling)
{
    setMember(spotCancelingKeys, buildSpotCancelKey(row), canceling);
}

QList<HomeDataListController::SpotAssetRow> HomeDataListController::resolveCurrentLoginSpotAssetRows() const
{
    const std::optional<QVariantMap> account = currentAccount();
    if (!account)
        return {};
    QList<SpotAssetRow> rows;
    for (const BalanceInfo &info : resolveAllBalanceInfos(account->value(QStringLiteral("balance")))) {
        rows.append({RowReaders::trimmed(account->value(QStringLiteral("platform"))),
                     resolveAccountDisplayName(*account), accountKeyOf(*account), info.asset.trimmed().toUpper(),
                     info.amount});
    }
    return rows;
}

// --- runtime log ---

void HomeDataListController::refreshRuntimeLogVisibleEntries()
{
    const auto *log = ServiceLocator::instance().find<LogService>();
    if (!log)
        return;
    m_logLoaded = true;
    m_logHeldBack = false;
    QList<RuntimeLogEntry> entries = log->buildRuntimeLogs(searchKeyword().trimmed());
    std::reverse(entries.begin(), entries.end());
    runtimeLogEntries.set(std::move(entries));
}

void HomeDataListController::scheduleRuntimeLogScrollToLatest()
{
    if (!isRuntimeLogTabActive() || m_logScrollScheduled)
        return;
    m_logScrollScheduled = true;
    afterFrame([this] {
        m_logScrollScheduled = false;
        if (isRuntimeLogTabActive() && runtimeLogScrollToLatest)
            runtimeLogScrollToLatest();
    });
}

void HomeDataListController::handleRuntimeLogSourceChanged()
{
    if (!isRuntimeLogTabActive()) {
        m_logHeldBack = true;
        return;
    }
    const auto *log = ServiceLocator::instance().find<LogService>();
    const bool nearLatest = !runtimeLogNearLatest || runtimeLogNearLatest();
    if (log && !log->runtimeLogs().isEmpty() && m_logLoaded && !nearLatest) {
        m_logHeldBack = true;
        return;
    }
    refreshRuntimeLogVisibleEntries();
}

void HomeDataListController::handleRuntimeLogScroll()
{
    const bool nearLatest = !runtimeLogNearLatest || runtimeLogNearLatest();
    if (m_logHeldBack && isRuntimeLogTabActive() && nearLatest) {
        refreshRuntimeLogVisibleEntries();
        scheduleRuntimeLogScrollToLatest();
    }
}

void HomeDataListController::handleRuntimeLogKeywordChanged()
{
    if (!isRuntimeLogTabActive())
        return;
    refreshRuntimeLogVisibleEntries();
    scheduleRuntimeLogScrollToLatest();
}

void HomeDataListController::onRuntimeLogTabSelected()
{
    if (!isRuntimeLogTabActive())
        return;
    refreshRuntimeLogVisibleEntries();
    scheduleRuntimeLogScrollToLatest();
}
