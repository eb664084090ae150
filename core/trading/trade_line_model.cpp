#include "core/trading/trade_line_model.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/storage/config_service.h"
#include "core/trading/trading_row_policy.h"
#include "framework/service_locator.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

using Rules = TradeLineRuleSupport;

// "limitOrder" of LumtraTradeLineType.limitOrder.
QString typeName(LumtraTradeLineType type)
{
    const QString text = lumtraTradeLineTypeText(type);
    return text.mid(text.indexOf(QLatin1Char('.')) + 1);
}

QString priceKey(double price)
{
    return QString::number(price, 'f', 8);
}

QString withSideTag(const QString &label, const QString &sideTag)
{
    return sideTag.isEmpty() ? label : label + QLatin1Char('(') + sideTag + QLatin1Char(')');
}

QRgb lineColor(LumtraTradeLineType type)
{
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    const AppChartSettings settings = config ? config->chartSettings() : AppChartSettings{};
    switch (type) {
    case LumtraTradeLineType::entry:
        return settings.entryTradeLineColor;
    case LumtraTradeLineType::takeProfit:
        return settings.takeProfitTradeLineColor;
    case LumtraTradeLineType::stopLoss:
        return settings.stopLossTradeLineColor;
    case LumtraTradeLineType::limitOrder:
        break;
    }
    return settings.limitOrderTradeLineColor;
}

QList<QVariantMap> sortedByRowTime(QList<QVariantMap> rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const QVariantMap &a, const QVariantMap &b) {
        return Rules::resolveTradeLineRowTime(a) < Rules::resolveTradeLineRowTime(b);
    });
    return rows;
}

} // namespace

std::optional<TradeLineRuntimeContext> TradeLineRuntimeContext::resolve(const std::optional<QString> &accountKey,
                                                                        const TradeLineQuery &query)
{
    const QString symbol = RowReaders::normalizeSymbolPair(query.symbol);
    const QString account = accountKey.value_or(QString()).trimmed();
    if (symbol.isEmpty() || account.isEmpty())
        return std::nullopt;
    return TradeLineRuntimeContext{query, account, symbol, query.mode.value_or(QString()).trimmed().toUpper()};
}

QString TradeLineEntity::read(const QStringList &keys) const
{
    return RowReaders::firstNonEmptyText(m_raw, keys);
}

QString TradeLineEntity::symbol() const
{
    return RowReaders::normalizeSymbolPair(read({QStringLiteral("rawSymbol"), QStringLiteral("symbol")}));
}

QString TradeLineEntity::platform() const
{
    return read({QStringLiteral("platform")}).toUpper();
}

QString TradeLineEntity::accountKey() const
{
    return read({QStringLiteral("accountKey")});
}

QString TradeLineEntity::groupKey() const
{
    return read({QStringLiteral("groupKey")});
}

QString TradeLineEntity::orderId() const
{
    return read({QStringLiteral("orderId"), QStringLiteral("ordId")});
}

QString TradeLineEntity::clientOrderId() const
{
    return read({QStringLiteral("clientOrderId"), QStringLiteral("clOrdId")});
}

QString TradeLineEntity::algoId() const
{
    return read({QStringLiteral("algoId")});
}

QString TradeLineEntity::clientAlgoId() const
{
    return read({QStringLiteral("clientAlgoId"), QStringLiteral("algoClOrdId")});
}

QString TradeLineEntity::positionSide() const
{
    return read({QStringLiteral("positionSide")});
}

QString TradeLineEntity::orderPriceText() const
{
    return read({QStringLiteral("price"), QStringLiteral("orderPrice"), QStringLiteral("orderPx"),
                 QStringLiteral("ordPx"), QStringLiteral("px")});
}

QString TradeLineEntity::takeProfitPriceText() const
{
    return read({QStringLiteral("takeProfitPrice"), QStringLiteral("tpOrdPx"), QStringLiteral("tpTriggerPx")});
}

QString TradeLineEntity::stopLossPriceText() const
{
    return read({QStringLiteral("stopLossPrice"), QStringLiteral("slTriggerPx"), QStringLiteral("slOrdPx")});
}

void TradeLineMap::put(const QString &key, const LumtraTradeLinePtr &line, bool replace)
{
    if (!m_lines.contains(key))
        m_keys.append(key);
    else if (!replace)
        return;
    m_lines.insert(key, line);
}

void TradeLineMap::putLine(const LumtraTradeLinePtr &line, const QString &sideTag)
{
    put(QStringList{typeName(line->type()), priceKey(line->price()), sideTag.trimmed(), line->groupKey().trimmed()}
            .join(QLatin1Char('|')),
        line, false);
}

void TradeLineMap::putSpotLine(const LumtraTradeLinePtr &line, const QVariantMap &row, const QString &sideTag)
{
    const QString groupKey = line->groupKey().trimmed();
    if (!groupKey.isEmpty() && TradingRowPolicies::ofRow(row)->keysSpotLinesByGroup(row)) {
        put(QStringLiteral("slot:") + typeName(line->type()) + QLatin1Char('|') + groupKey, line, true);
        return;
    }
    putLine(line, sideTag);
}

QList<LumtraTradeLinePtr> TradeLineMap::values() const
{
    QList<LumtraTradeLinePtr> lines;
    lines.reserve(m_keys.size());
    for (const QString &key : m_keys)
        lines.append(m_lines.value(key));
    return lines;
}

LumtraTradeLinePtr TradeLineBuilder::buildLine(const QString &groupKey, const QString &label, LumtraTradeLineType type,
                                               double price)
{
    LumtraTradeLine::Fields fields;
    fields.price = price;
    fields.type = type;
    fields.label = label;
    fields.groupKey = groupKey;
    fields.color = lineColor(type);
    fields.strokeWidth = 1.0;
    fields.strokeStyle = type == LumtraTradeLineType::limitOrder ? LumtraTradeLineStrokeStyle::dashed
                                                                 : LumtraTradeLineStrokeStyle::solid;
    fields.draggable = type != LumtraTradeLineType::entry;
    fields.visible = true;
    fields.opacity = 1.0;
    return std::make_shared<const LumtraTradeLine>(fields);
}

QList<LumtraTradeLinePtr> TradeLineBuilder::build(const TradeLineRuntimeContext &context,
                                                  const TradingSnapshot &snapshot)
{
    return context.isFutures() ? buildFuturesLines(context, snapshot) : buildSpotLines(context, snapshot);
}

QList<LumtraTradeLinePtr> TradeLineBuilder::buildSpotLines(const TradeLineRuntimeContext &context,
                                                           const TradingSnapshot &snapshot)
{
    QList<QVariantMap> rows;
    for (const UnifiedOrder &order : snapshot.spotOpenOrders) {
        if (Rules::matchesSymbol(order.raw(), context.symbol))
            rows.append(order.raw());
    }
    // Algo rows of one group shrink to the newest one where the exchange
    // lists each change of an algo order as a row.
    QList<QVariantMap> working;
    QStringList algoGroups;
    QHash<QString, QVariantMap> newestAlgoRow;
    for (const QVariantMap &row : sortedByRowTime(rows)) {
        const QString groupKey = Rules::resolveTradeLineConstraintGroupKey(row);
        const bool collapsedAlgo = TradingRowPolicies::ofRow(row)->keepsNewestSpotAlgoRowPerGroup()
                                   && (RowReaders::flag(row, QStringLiteral("isAlgo"))
                                       || RowReaders::flag(row, QStringLiteral("isPlan")));
        if (!collapsedAlgo || groupKey.isEmpty()) {
            working.append(row);
            continue;
        }
        if (!newestAlgoRow.contains(groupKey))
            algoGroups.append(groupKey);
        newestAlgoRow.insert(groupKey, row);
    }
    for (const QString &groupKey : algoGroups)
        working.append(newestAlgoRow.value(groupKey));

    TradeLineMap lines;
    for (const QVariantMap &row : sortedByRowTime(working)) {
        const QString sideTag = Rules::resolveSideTag(row);
        const QString groupKey = Rules::resolveTradeLineConstraintGroupKey(row);
        const double takeProfit = Rules::resolveTakeProfitPrice(row);
        const double stopLoss = Rules::resolveStopLossPrice(row);
        double orderPrice = Rules::resolveSpotTpSlTriggerDisplayPrice(row);
        if (orderPrice <= 0)
            orderPrice = Rules::isSpotImmediateMarketOrder(row) ? 0 : Rules::resolveOrderPrice(row);
        const bool suppressOrderLine = Rules::shouldSuppressProtectiveOrderLimitLine(row, stopLoss, takeProfit);
        if (takeProfit > 0)
            lines.putSpotLine(buildLine(groupKey, withSideTag(i18n(QStringLiteral("take_profit_order_label")), sideTag),
                                        LumtraTradeLineType::takeProfit, takeProfit),
                              row, sideTag);
        if (stopLoss > 0)
            lines.putSpotLine(buildLine(groupKey, withSideTag(i18n(QStringLiteral("stop_loss_order_label")), sideTag),
                                        LumtraTradeLineType::stopLoss, stopLoss),
                              row, sideTag);
        if (orderPrice > 0 && !suppressOrderLine)
            lines.putSpotLine(buildLine(groupKey, withSideTag(i18n(QStringLiteral("limit_order_label")), sideTag),
                                        LumtraTradeLineType::limitOrder, orderPrice),
                              row, sideTag);
    }
    return lines.values();
}

QList<LumtraTradeLinePtr> TradeLineBuilder::buildFuturesLines(const TradeLineRuntimeContext &context,
                                                              const TradingSnapshot &snapshot)
{
    const auto shown = [&context](const QVariantMap &row) {
        if (!Rules::matchesSymbol(row, context.symbol))
            return false;
        const QString mode = Rules::resolveFuturesMode(row);
        return context.mode.isEmpty() || mode.isEmpty() || mode == context.mode;
    };
    TradeLineMap lines;
    QHash<QString, Rules::TpSlFlags> flagsBySideTag;
    for (const UnifiedPosition &position : snapshot.futuresPositions) {
        const QVariantMap &row = position.raw();
        if (!shown(row))
            continue;
        const QString sideTag = Rules::resolveSideTag(row);
        const QString groupKey = Rules::resolvePositionTradeLineConstraintGroupKey(row);
        const double entry = Rules::resolveEntryPrice(row);
        const double takeProfit = Rules::resolveTakeProfitPrice(row);
        const double stopLoss = Rules::resolveStopLossPrice(row);
        Rules::TpSlFlags &flags = flagsBySideTag[sideTag];
        flags.tp = flags.tp || takeProfit > 0;
        flags.sl = flags.sl || stopLoss > 0;
        if (entry > 0)
            lines.putLine(buildLine(groupKey, withSideTag(i18n(QStringLiteral("entry_price_label")), sideTag),
                                    LumtraTradeLineType::entry, entry),
                          sideTag);
        if (takeProfit > 0)
            lines.putLine(buildLine(groupKey, withSideTag(QStringLiteral("TP"), sideTag),
                                    LumtraTradeLineType::takeProfit, takeProfit),
                          sideTag);
        if (stopLoss > 0)
            lines.putLine(buildLine(groupKey, withSideTag(QStringLiteral("SL"), sideTag), LumtraTradeLineType::stopLoss,
                                    stopLoss),
                          sideTag);
    }
    for (const UnifiedOrder &order : snapshot.futuresOpenOrders) {
        const QVariantMap &row = order.raw();
        if (!shown(row))
            continue;
        const QString sideTag = Rules::resolveSideTag(row);
        const QString groupKey = Rules::resolveTradeLineConstraintGroupKey(row);
        const double takeProfit = Rules::resolveTakeProfitPrice(row);
        const double stopLoss = Rules::resolveStopLossPrice(row);
        const double orderPrice = Rules::resolveOrderPrice(row);
        if (takeProfit > 0 && !Rules::shouldSuppressProtectiveOrderTpSlLine(true, flagsBySideTag, row, sideTag))
            lines.putLine(buildLine(groupKey, withSideTag(i18n(QStringLiteral("take_profit_order_label")), sideTag),
                                    LumtraTradeLineType::takeProfit, takeProfit),
                          sideTag);
        if (stopLoss > 0 && !Rules::shouldSuppressProtectiveOrderTpSlLine(false, flagsBySideTag, row, sideTag))
            lines.putLine(buildLine(groupKey, withSideTag(i18n(QStringLiteral("stop_loss_order_label")), sideTag),
                                    LumtraTradeLineType::stopLoss, stopLoss),
                          sideTag);
        if (orderPrice > 0 && !Rules::shouldSuppressProtectiveOrderLimitLine(row, stopLoss, takeProfit)) {
            const QString label = Rules::isCloseLikeOrder(row) ? i18n(QStringLiteral("close_order_label"))
                                                               : i18n(QStringLiteral("limit_order_label"));
            lines.putLine(buildLine(groupKey, withSideTag(label, sideTag), LumtraTradeLineType::limitOrder, orderPrice),
                          sideTag);
        }
    }
    return lines.values();
}

QList<LumtraTradeLinePtr> BuildTradeLinesUseCase::execute(const TradeLineQuery &query) const
{
    const std::optional<TradeLineRuntimeContext> context =
        TradeLineRuntimeContext::resolve(m_gateway.resolveTradeLineAccountKey(), query);
    if (!context)
        return {};
    return TradeLineBuilder::build(*context, m_gateway.buildSnapshot(context->accountKey));
}

bool BuildTradeLinesUseCase::equals(const QList<LumtraTradeLinePtr> &a, const QList<LumtraTradeLinePtr> &b)
{
    if (&a == &b)
        return true;
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const LumtraTradeLine &l = *a[i];
        const LumtraTradeLine &r = *b[i];
        if (!(l.price() == r.price()) || l.type() != r.type() || l.label() != r.label() || l.groupKey() != r.groupKey()
            || l.color() != r.color() || l.strokeWidth() != r.strokeWidth() || l.strokeStyle() != r.strokeStyle()
            || l.draggable() != r.draggable() || l.visible() != r.visible())
            return false;
    }
    return true;
}

QString TradeLineResolvedTarget::debugType() const
{
    return m_kind == TradeLineResolvedTargetKind::openOrder ? QStringLiteral("order") : QStringLiteral("position");
}

namespace {

const BuildTradeLinesUseCase &buildUseCase()
{
    static const BuildTradeLinesUseCase useCase(OrderServiceTradingSnapshotGateway::instance());
    return useCase;
}

const TradeLineTargetResolver &targetResolver()
{
    static const TradeLineTargetResolver resolver(OrderServiceTradingSnapshotGateway::instance());
    return resolver;
}

} // namespace

QList<LumtraTradeLinePtr> TradeLineFacade::buildLines(const TradeLineQuery &query)
{
    return buildUseCase().execute(query);
}

QString TradeLineFacade::resolveFocusGroupKey(const LumtraTradeLine &line)
{
    const QString groupKey = line.groupKey().trimmed();
    if (!groupKey.isEmpty())
        return groupKey;
    return typeName(line.type()) + QLatin1Char('|') + line.label().trimmed() + QLatin1Char('|')
           + priceKey(line.price());
}

QList<LumtraTradeLinePtr> TradeLineFacade::applyFocusOpacity(const QList<LumtraTradeLinePtr> &lines,
                                                             const std::optional<QString> &focusKey)
{
    if (lines.isEmpty())
        return lines;
    const QString focus = focusKey.value_or(QString()).trimmed();
    QSet<QString> keys;
    for (const LumtraTradeLinePtr &line : lines) {
        const QString key = resolveFocusGroupKey(*line);
        if (!key.isEmpty())
            keys.insert(key);
    }
    const bool focusing = !focus.isEmpty() && keys.size() > 1 && keys.contains(focus);
    QList<LumtraTradeLinePtr> result;
    result.reserve(lines.size());
    for (const LumtraTradeLinePtr &line : lines) {
        const double target = focusing && resolveFocusGroupKey(*line) != focus ? 0.4 : 1.0;
        result.append(std::abs(line->opacity() - target) < 1e-9 ? line
                                                                : line->copyWith(std::nullopt, std::nullopt, target));
    }
    return result;
}

std::optional<TradeLineEntity> TradeLineFacade::resolveOpenOrder(const LumtraTradeLine &line,
                                                                 const TradeLineQuery &query)
{
    return targetResolver().resolveOpenOrder(line, query);
}

std::optional<TradeLineResolvedTarget> TradeLineFacade::resolveTpSlTarget(const LumtraTradeLine &line,
                                                                          const TradeLineQuery &query)
{
    return targetResolver().resolveTpSlTarget(line, query);
}
