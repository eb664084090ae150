#include "strategy/editor/blueprint_canvas_editing.h"

#include <QTimer>

#include <algorithm>

void BlueprintTimerFrameScheduler::requestFrame(std::function<void()> callback)
{
    const bool first = m_pending->empty();
    m_pending->push_back(std::move(callback));
    if (!first)
        return;
    std::weak_ptr<std::vector<std::function<void()>>> weak = m_pending;
    QTimer::singleShot(16, [weak] {
        const auto pending = weak.lock();
        if (!pending)
            return;
        const auto callbacks = std::exchange(*pending, {});
        for (const auto &callback : callbacks)
            callback();
    });
}

int BlueprintManualFrameScheduler::tick()
{
    const auto callbacks = std::exchange(m_pending, {});
    for (const auto &callback : callbacks)
        callback();
    return static_cast<int>(callbacks.size());
}

namespace BlueprintNodeGeometry {

double titleHeight(const BlueprintNodeInstance &node)
{
    return node.note().trimmed().isEmpty() ? 36.0 : 51.0;
}

int rowCount(const BlueprintNodeSchema *schema)
{
    return schema ? static_cast<int>(std::max(schema->inputs.size(), schema->outputs.size())) : 0;
}

double height(const BlueprintNodeInstance &node, const BlueprintNodeSchema *schema)
{
    return titleHeight(node) + rowCount(schema) * rowHeight + 10.0;
}

QRectF rect(const BlueprintNodeInstance &node, const BlueprintNodeSchema *schema)
{
    return {node.position(), QSizeF(width, height(node, schema))};
}

QPointF portAnchor(const BlueprintNodeInstance &node, int index, bool output)
{
    const QPointF p = node.position();
    return {output ? p.x() + width - portInset : p.x() + portInset,
            p.y() + titleHeight(node) + index * rowHeight + 11.0};
}

} // namespace BlueprintNodeGeometry

quint32 parseBlueprintColor(const QString &text, quint32 fallback)
{
    QString value = text.trimmed().toUpper();
    if (value.startsWith(QStringLiteral("0X")))
        value = value.mid(2);
    if (value.startsWith(QLatin1Char('#')))
        value = value.mid(1);
    if (value.size() != 6 && value.size() != 8)
        return fallback;
    bool ok = false;
    const quint32 parsed = value.toUInt(&ok, 16);
    if (!ok)
        return fallback;
    return value.size() == 6 ? (0xFF000000u | parsed) : parsed;
}

QString blueprintColorToHex(quint32 argb)
{
    return QLatin1Char('#') + QStringLiteral("%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper();
}

QString blueprintInlineConstParamKey(const QString &inputKey, const QString &schemaId)
{
    if (schemaId == u"logic.compare" && inputKey == u"right")
        return QStringLiteral("rightConst");
    static const QStringList crosses{QStringLiteral("logic.cross_over"), QStringLiteral("signal.cross_over"),
                                     QStringLiteral("logic.cross_under"), QStringLiteral("signal.cross_under")};
    if (crosses.contains(schemaId) && inputKey == u"b")
        return QStringLiteral("constValue");
    if (schemaId == u"signal.enter_range" || schemaId == u"signal.leave_range") {
        if (inputKey == u"lower")
            return QStringLiteral("lowerConst");
        if (inputKey == u"upper")
            return QStringLiteral("upperConst");
    }
    if ((schemaId == u"signal.breakout" || schemaId == u"signal.breakdown") && inputKey == u"level")
        return QStringLiteral("levelConst");
    return {};
}
