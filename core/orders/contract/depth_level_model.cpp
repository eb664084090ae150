#include "core/orders/contract/depth_level_model.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/number_format_utils.h"
#include "core/orders/contract/depth_level.h"

#include <QJsonValue>

namespace {

QVariant plain(const QVariant &value)
{
    const int type = value.typeId();
    if (type == QMetaType::QJsonValue || type == QMetaType::QJsonArray || type == QMetaType::QJsonObject)
        return value.toJsonValue().toVariant();
    return value;
}

QString describe(const QVariant &value)
{
    const QString text = RowReaders::text(value);
    return text.isEmpty() && value.isValid() ? QString::fromLatin1(value.typeName()) : text;
}

} // namespace

DepthLevelModel DepthLevelModel::fromAny(const QVariant &raw)
{
    if (raw.metaType() == QMetaType::fromType<DepthLevelModel>())
        return raw.value<DepthLevelModel>();
    if (raw.metaType() == QMetaType::fromType<DepthLevel>()) {
        const auto level = raw.value<DepthLevel>();
        return {level.price, level.qty};
    }
    const QVariant value = plain(raw);
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        const QVariantList items = value.toList();
        if (items.size() >= 2)
            return {toDouble(items.at(0)), toDouble(items.at(1))};
    } else if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash) {
        const QVariantMap map = value.toMap();
        return {toDouble(RowReaders::firstPresent(map, {QStringLiteral("price"), QStringLiteral("p")})),
                toDouble(RowReaders::firstPresent(map, {QStringLiteral("qty"), QStringLiteral("q")}))};
    }
    throw ValueFormatError(QStringLiteral("Invalid depth level: ") + describe(value));
}

double DepthLevelModel::toDouble(const QVariant &value)
{
    return RowReaders::toDouble(value);
}

QVariantMap DepthLevelModel::toJson() const
{
    return {{QStringLiteral("price"), price}, {QStringLiteral("qty"), qty}};
}
