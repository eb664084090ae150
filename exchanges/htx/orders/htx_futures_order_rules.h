#pragma once

#include "core/orders/contract/order_request.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// The pure rules of an HTX linear-swap order: the contract's size and price
// tick, the whole-contract volume, prices on the tick, the client order id
// and the REST bodies. HTX trades whole contracts; every value here is
// computed exactly on its grid.
namespace HtxFuturesOrderRules {

struct ContractMeta {
    double contractSize = 1.0; // base amount of one contract, > 0
    double priceTick = 0.0001; // > 0
};

// The contract's meta from a futures catalog row of the symbol catalog
// (its "extra" holds "contract_size" and the tick), none without a row.
std::optional<ContractMeta> contractMetaFromCatalogRow(const std::optional<QVariantMap> &row);

// Whether the request is for a USDT- or USDC-margined contract: the mode (or
// the extra's "mode") decides when it names "USDT", "USDC" or "COIN", else
// the symbol. Coin-margined contracts ("BTC-USD") are worth a USD face value
// each ("contract_size" 100 for BTC) and trade on HTX's "/swap-api".
bool isUsdtContract(const OrderRequest &request);

// A REST path of HTX's swap interfaces: "/linear-swap-api/v1/swap_cross_<name>"
// for USDT-margined contracts (cross margin), "/swap-api/v1/swap_<name>" for
// coin-margined ones, which HTX offers without cross-margin endpoints.
QString restPath(bool usdt, const QString &name);

struct VolumeCheck {
    bool valid = false;
    qint64 volume = 0;
    double rawVolume = 0.0;
    bool rounded = false;
    bool promotedToMinVolume = false;
    QString message; // translated, when not valid
};

// The quantity as whole contracts: below one contract it is refused unless
// a close-all (or a strategy's percent order) may be lifted to one contract.
// A coin-margined contract is worth its face value in USD, so a base
// quantity counts as quantity × price / face value, the price being the
// reference price, else the limit price, else the trigger price.
VolumeCheck checkOrderVolume(const std::optional<ContractMeta> &meta, const OrderRequest &request, bool usdt = true);

// The number of decimals of a tick (0.01 → 2, 0.5 → 1, 5 → 0).
int tickDecimals(double tick);
// The price rounded to the nearest tick, without floating-point noise; 0 for
// a price not above 0.
double normalizePrice(const std::optional<ContractMeta> &meta, double price);

QString resolveOffset(const OrderRequest &request);
QString resolveDirection(const OrderRequest &request);
QString resolveOrderPriceType(const OrderRequest &request);
QString resolveTriggerOrderPriceType(const OrderRequest &request);
QString resolveTriggerType(const OrderRequest &request);
int resolveLeverage(const OrderRequest &request, int defaultLeverage);
bool isTpSlOrderRequest(const OrderRequest &request);
QString resolveTpSlOrderSide(const OrderRequest &request);
bool isConditional(const OrderRequest &request);

// HTX wants an integer "client_order_id": a numeric id travels as a number,
// any other text as it stands.
QVariant clientOrderIdValue(const QString &clientOrderId);

// restPath of "order", "trigger_order" or "tpsl_order".
QString orderPath(const OrderRequest &request, bool usdt = true);

// The REST body of the request, or a translated failure text.
struct Body {
    QVariantMap body;
    QString error;
};
Body buildRestBody(const OrderRequest &request, const QString &contractCode, const std::optional<ContractMeta> &meta,
                   qint64 volume, const QString &clientOrderId, int defaultLeverage);

} // namespace HtxFuturesOrderRules
