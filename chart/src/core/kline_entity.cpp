#include "chart/src/core/kline_entity.h"

std::optional<QVariant> KLineEntity::field(QStringView name) const
{
    if (name == u"open")
        return QVariant(open);
    if (name == u"high")
        return QVariant(high);
    if (name == u"low")
        return QVariant(low);
    if (name == u"close")
        return QVariant(close);
    if (name == u"volume")
        return QVariant(volume);
    if (name == u"timestamp")
        return QVariant(timestamp);
    return std::nullopt;
}
