#pragma once

#include "core/net/gzip_codec.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

// Documented market frames of the five exchanges, one file per exchange and
// kind under tests/data/exchanges/<exchange>/market. HTX sends every frame gzipped, so its
// frames are handed over as compressed bytes, like its sockets deliver them.
namespace market_fixtures {

inline QByteArray readJson(const QString &exchange, const QString &kind)
{
    QFile file(QStringLiteral(OMBRIX_TEST_DATA_DIR "/exchanges/%1/market/%2.json").arg(exchange, kind));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << file.fileName().toStdString();
        return {};
    }
    return file.readAll().trimmed();
}

// The frame as its socket delivers it: text, or gzip bytes for HTX.
// Binance documents its futures partial book (BTCUSDT, five levels a side)
// as the event alone; its combined stream delivers the event in the
// {"stream", "data"} wrapper, under the stream the book came on.
inline QVariant frame(const QString &exchange, const QString &kind)
{
    const QByteArray json = readJson(exchange, kind);
    if (exchange == QLatin1String("htx"))
        return GzipCodec::compress(json);
    if (exchange == QLatin1String("binance") && kind == QLatin1String("depth_snapshot"))
        return QString::fromUtf8(R"({"stream":"btcusdt@depth5@100ms","data":)" + json + '}');
    return QString::fromUtf8(json);
}

// Bitget documents its depth push for "books5" only, with "checksum" 0; the
// terminal subscribes "books", whose first push is such a snapshot carrying
// the CRC32 of its top levels. This is that push derived by hand from the
// documented one: the channel renamed, and the checksum that of
// "27000.0:2.710:27000.5:8.760:26999.5:1.460:27001.0:0.400", the string
// Bitget's checksum rule builds from these levels.
inline QByteArray bitgetBooksSnapshot()
{
    QByteArray json = readJson(QStringLiteral("bitget"), QStringLiteral("depth_snapshot"));
    json.replace(R"("channel":"books5")", R"("channel":"books")");
    json.replace(R"("checksum":0)", R"("checksum":-1751492126)");
    return json;
}

// Bitget's documented spot ticker push (ETHUSDT at 2200.10, its 24h figures
// all zero) with 24h figures of the tests' written in by hand, so that each
// field the reader takes tells apart: high 2274.59, low 2046.73, base volume
// 193290.0818, quote volume 423958163.7617 and a change of 0.06472 (6.472 %).
inline QByteArray bitgetTickerOfTheTests()
{
    QByteArray json = readJson(QStringLiteral("bitget"), QStringLiteral("ticker"));
    json.replace(R"("high24h":"0.00")", R"("high24h":"2274.59")");
    json.replace(R"("low24h":"0.00")", R"("low24h":"2046.73")");
    json.replace(R"("change24h":"0.00")", R"("change24h":"0.06472")");
    json.replace(R"("baseVolume":"0.0000")", R"("baseVolume":"193290.0818")");
    json.replace(R"("quoteVolume":"0.0000")", R"("quoteVolume":"423958163.7617")");
    return json;
}

// Binance's all-market ticker stream as its combined socket wraps it, with
// both kinds of row the reader takes in one list: the documented 24h ticker
// (BNBBTC) and the documented mini ticker, its symbol set to ETHBTC by hand so
// that the two rows tell apart.
inline QByteArray binanceAllMarketTickers()
{
    QByteArray mini = readJson(QStringLiteral("binance"), QStringLiteral("mini_ticker"));
    mini.replace(R"("s":"BNBBTC")", R"("s":"ETHBTC")");
    return R"({"stream":"!ticker@arr","data":[)" + readJson(QStringLiteral("binance"), QStringLiteral("ticker")) + ','
           + mini + "]}";
}

// HTX documents its incremental contract depth channel by its first push, a
// snapshot of BTC-USDT (version 1512467). An update after it, written by hand
// from that push: "event" "update", version 1512468, the ask at 13081.9 gone
// (size 0) and the bid at 13060 down to 12 contracts, the only levels it names.
inline QByteArray htxSwapDepthUpdateOfTheTests()
{
    QJsonObject push = QJsonDocument::fromJson(readJson(QStringLiteral("htx"), QStringLiteral("depth_delta"))).object();
    QJsonObject tick = push.value(QStringLiteral("tick")).toObject();
    tick.insert(QStringLiteral("event"), QStringLiteral("update"));
    tick.insert(QStringLiteral("version"), 1512468);
    // (One level a side: a list holding one list, built by append, since
    // QJsonArray{QJsonArray{...}} would copy the inner list.)
    QJsonArray asks;
    asks.append(QJsonArray{13081.9, 0});
    QJsonArray bids;
    bids.append(QJsonArray{13060, 12});
    tick.insert(QStringLiteral("asks"), asks);
    tick.insert(QStringLiteral("bids"), bids);
    push.insert(QStringLiteral("tick"), tick);
    return QJsonDocument(push).toJson(QJsonDocument::Compact);
}

} // namespace market_fixtures
