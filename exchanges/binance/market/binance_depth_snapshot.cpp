#include "exchanges/binance/market/binance_depth_snapshot.h"

#include "core/format/number_format_utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

DepthBookModel depthBookFromBinanceResponse(const QVariant &body, const QString &symbol)
{
    QVariantMap map;
    switch (body.typeId()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        map = body.toMap();
        break;
    case QMetaType::QJsonObject:
        map = body.toJsonObject().toVariantMap();
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QByteArray bytes = body.typeId() == QMetaType::QString ? body.toString().toUtf8() : body.toByteArray();
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            throw ValueFormatError(QStringLiteral("Invalid depth response: not a JSON object"));
        map = document.object().toVariantMap();
        break;
    }
    default:
        throw ValueFormatError(QStringLiteral("Unsupported response type: ") + QString::fromLatin1(body.typeName()));
    }
    return DepthBookModel::fromJson(map, symbol, QStringLiteral("lastUpdateId"));
}
