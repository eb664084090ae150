#pragma once

#include "tests/support/documented_rows.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

// Rows a test tells apart, made by hand from the one row Binance documents of
// a list; light enough for the journeys' Binance venue too.
namespace binance_rows {

using documented_rows::copiesOf;

inline QByteArray documentedRowsOf(const QJsonObject &documented, const QList<QJsonObject> &rows)
{
    return QJsonDocument(copiesOf(documented, rows)).toJson(QJsonDocument::Compact);
}

inline QJsonDocument documentedFile(const char *name)
{
    QFile file(QStringLiteral(OMBRIX_TEST_DATA_DIR "/exchanges/binance/") + QLatin1String(name));
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll());
}

inline QJsonObject documentedObject(const char *name)
{
    return documentedFile(name).object();
}

// `documented`'s list under `key` made of copies of its first row, each
// given the fields of one entry of `rows` by hand.
inline QByteArray withRowsOf(QJsonObject documented, const QString &key, const QList<QJsonObject> &rows)
{
    const QJsonObject first = documented.value(key).toArray().first().toObject();
    documented.insert(key, copiesOf(first, rows));
    return QJsonDocument(documented).toJson(QJsonDocument::Compact);
}

// Binance's documented spot account ("rest_api_v3_account.json": BTC and LTC
// free, nothing locked) with the balances the spot balance tests tell apart:
// BTC as documented; LTC in lower case with 1.5 locked; BNB holding nothing;
// and a balance without an asset.
inline QByteArray spotAccountOfTheTests()
{
    return withRowsOf(documentedObject("rest_api_v3_account.json"), QStringLiteral("balances"),
                      {{},
                       {{"asset", "ltc"}, {"free", "4763368.68006011"}, {"locked", "1.5"}},
                       {{"asset", "BNB"}, {"free", "0.00000000"}, {"locked", "0.00000000"}},
                       {{"asset", ""}, {"free", "1"}, {"locked", "0"}}});
}

// The documented spot account holding nothing: BTC and ETH, both at zero.
inline QByteArray spotAccountHoldingNothing()
{
    return withRowsOf(documentedObject("rest_api_v3_account.json"), QStringLiteral("balances"),
                      {{{"free", "0.00000000"}}, {{"asset", "ETH"}, {"free", "0.00000000"}, {"locked", "0.00000000"}}});
}

// Binance's documented spot balance push ("ws_outbound_account_position.json":
// 10000 ETH free) with a second asset, btc in lower case, holding nothing.
inline QByteArray outboundAccountPositionOfTheTests()
{
    return withRowsOf(documentedObject("ws_outbound_account_position.json"), QStringLiteral("B"),
                      {{}, {{"a", "btc"}, {"f", "0.000000"}, {"l", "0.000000"}}});
}

// Binance's documented futures 24h ticker ("rest_fapi_v1_ticker_24hr.json":
// BTCUSDT last at 4.00000200) as the list the futures ticker readers sort
// out: BTCUSDT with its symbol in lower case and a trailing space, an ETHUSDC
// perpetual at 3001.5, a BTCUSDT delivery contract, the spot pair ETHBTC and
// a row whose symbol is a number. Only the two perpetuals are kept.
inline QByteArray futuresTickersOfTheTests()
{
    QFile file(QStringLiteral(OMBRIX_TEST_DATA_DIR "/exchanges/binance/rest_fapi_v1_ticker_24hr.json"));
    file.open(QIODevice::ReadOnly);
    const QJsonObject documented = QJsonDocument::fromJson(file.readAll()).array().first().toObject();
    return documentedRowsOf(documented,
                            {{{"symbol", "btcusdt "}},
                             {{"symbol", "ETHUSDC"},
                              {"priceChange", "1.5"},
                              {"priceChangePercent", "0.1"},
                              {"weightedAvgPrice", "3000"},
                              {"lastPrice", "3001.5"},
                              {"lastQty", "1"},
                              {"openPrice", "3000"},
                              {"highPrice", "3010"},
                              {"lowPrice", "2990"},
                              {"volume", "100"},
                              {"quoteVolume", "300000"},
                              {"firstId", 1},
                              {"lastId", 2},
                              {"count", 2}},
                             {{"symbol", "BTCUSDT_250328"}, {"lastPrice", "65000"}, {"priceChangePercent", "1.0"}},
                             {{"symbol", "ETHBTC"}, {"lastPrice", "0.05"}, {"priceChangePercent", "1.0"}},
                             {{"symbol", 42}, {"lastPrice", "1"}, {"priceChangePercent", "1.0"}}});
}

// Binance's documented futures order ("rest_fapi_v1_order.json", a trailing
// stop buying back a short) made, by hand, the limit buy the futures tests
// place: 0.029 BTCUSDT at 65000.5, good till cancelled, one-way position.
inline QByteArray futuresLimitOrderOfTheTests()
{
    QJsonObject order = documentedObject("rest_fapi_v1_order.json");
    order.remove(QStringLiteral("activatePrice"));
    order.remove(QStringLiteral("priceRate"));
    const QJsonObject fields{{"origQty", "0.029"},  {"price", "65000.5"},   {"positionSide", "BOTH"},
                             {"stopPrice", "0"},    {"timeInForce", "GTC"}, {"type", "LIMIT"},
                             {"origType", "LIMIT"}, {"goodTillDate", 0}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        order.insert(it.key(), it.value());
    return QJsonDocument(order).toJson(QJsonDocument::Compact);
}

// Binance's documented spot order ("rest_api_v3_all_orders.json", an open
// LTCBTC limit buy) as the history tests read it: the buy filled, 1.0 LTC
// for 0.1 BTC.
inline QByteArray spotOrderHistoryOfTheTests()
{
    const QJsonObject documented = documentedFile("rest_api_v3_all_orders.json").array().first().toObject();
    return documentedRowsOf(documented,
                            {{{"status", "FILLED"}, {"executedQty", "1.0"}, {"cummulativeQuoteQty", "0.1"}}});
}

} // namespace binance_rows
