// The signed order bodies are written straight into UTF-8 bytes. Whatever the
// text, they are the bytes QJsonDocument writes for it: every escape, every
// non-ASCII character, lone surrogates included.
#include "core/exchange_kit/compact_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// QJsonDocument's text of one JSON string, quotes included.
QByteArray qtQuoted(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QList<QString> hostileTexts()
{
    QString controls;
    for (char16_t c = 0; c < 0x20; ++c)
        controls += QChar(c);
    return {
        QString(),
        QStringLiteral("BTC-USDT-SWAP"),
        QStringLiteral("quote \" backslash \\ slash / del \u007f"),
        controls,
        QStringLiteral("委托 \"下单\"\t止盈"),
        QStringLiteral("é ß ü \u00a0 \u07ff \u0800 \u2028 \u2029 \uffff"),
        QStringLiteral("😀 𝄞"),
        QString(QChar(0xD800)) + QStringLiteral("x"),
        QStringLiteral("x") + QChar(0xDC00),
        QString(QChar(0xDBFF)),
        QString(QChar(0xDC00)) + QChar(0xD800),
    };
}

TEST(CompactJsonWriterTest, TextsAreTheBytesQJsonDocumentWrites)
{
    for (const QString &text : hostileTexts()) {
        SCOPED_TRACE(qtQuoted(text).toStdString());
        EXPECT_EQ(CompactJsonWriter().text(text).take(), qtQuoted(text));
        EXPECT_EQ(CompactJson::orderedUtf8(QVariant(text)), qtQuoted(text));
        EXPECT_EQ(CompactJson::quoted(text), QString::fromUtf8(qtQuoted(text)));
    }
}

TEST(CompactJsonWriterTest, FlatMapsOfAnyTextAreWrittenAsQJsonDocumentWritesThem)
{
    for (const QString &text : hostileTexts()) {
        const QVariantMap body{{QStringLiteral("symbol"), text},
                               {text, QStringLiteral("value")},
                               {QStringLiteral("size"), 0.015},
                               {QStringLiteral("reduce"), true}};
        SCOPED_TRACE(qtQuoted(text).toStdString());
        EXPECT_EQ(CompactJson::object(body), QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact));
    }
}

TEST(CompactJsonWriterTest, SortedTextFieldsAreTheBytesOfTheSameFieldsInAMap)
{
    for (const QString &text : hostileTexts()) {
        const CompactJson::TextFields fields{{QStringLiteral("symbol"), text},
                                             {QStringLiteral("clientOid"), QStringLiteral("bg_1")},
                                             {text + QStringLiteral("!"), QStringLiteral("value")},
                                             {QStringLiteral("Size"), QStringLiteral("0.015")},
                                             {QStringLiteral("price"), QStringLiteral("65000.5")}};
        QVariantMap map;
        for (const auto &[key, value] : fields)
            map.insert(key, value);
        SCOPED_TRACE(qtQuoted(text).toStdString());
        EXPECT_EQ(CompactJson::sortedTexts(fields), QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact));
    }
}

TEST(CompactJsonWriterTest, WrittenValuesNestInOrderWithCommasBetween)
{
    CompactJsonWriter json;
    json.beginObject()
        .key(u"id")
        .text(u"r1")
        .key(u"args")
        .beginArray()
        .beginObject()
        .key(u"px")
        .text(u"65000.2")
        .key(u"sz")
        .number(0.1)
        .endObject()
        .beginArray()
        .endArray()
        .integer(-7)
        .null()
        .endArray()
        .key(u"ok")
        .boolean(false)
        .key(u"frame")
        .written("{\"a\":1}")
        .endObject();
    EXPECT_EQ(json.take(), R"({"id":"r1","args":[{"px":"65000.2","sz":0.1},[],-7,null],"ok":false,"frame":{"a":1}})");

    // A body written before goes into a frame as it stands.
    const OrderedJsonObject frame{{QStringLiteral("op"), QStringLiteral("order")},
                                  {QStringLiteral("args"), QVariantList{WrittenJson{"{\"px\":\"1\"}"}.toVariant()}}};
    EXPECT_EQ(CompactJson::orderedUtf8(frame), R"({"op":"order","args":[{"px":"1"}]})");
}

TEST(CompactJsonWriterTest, LongBodiesGrowPastTheFirstCapacity)
{
    CompactJsonWriter json(16);
    json.beginArray();
    QByteArray expected = "[";
    for (int i = 0; i < 200; ++i) {
        const QString text = QStringLiteral("item-%1-\u59d4\n").arg(i);
        json.text(text);
        expected += (i ? "," : "") + qtQuoted(text);
    }
    expected += "]";
    EXPECT_EQ(json.endArray().take(), expected);
}

} // namespace
