#include "strategy/model/blueprint_canvas_group.h"

#include "strategy/model/blueprint_json.h"

#include <QCborArray>

namespace {

QCborValue optionalToJson(const std::optional<double> &value)
{
    return value ? QCborValue(*value) : QCborValue(nullptr);
}

} // namespace

BlueprintCanvasGroup::BlueprintCanvasGroup(QString id, QString title, QString color, QStringList nodeIds,
                                           const Options &options)
    : m_id(std::move(id)),
      m_title(std::move(title)),
      m_color(std::move(color)),
      m_nodeIds(std::move(nodeIds)),
      m_options(options)
{
}

BlueprintCanvasGroup::BlueprintCanvasGroup(QString id, QString title, QString color, QStringList nodeIds)
    : BlueprintCanvasGroup(std::move(id), std::move(title), std::move(color), std::move(nodeIds), Options{})
{
}

std::optional<QRectF> BlueprintCanvasGroup::frameRect() const
{
    const auto &o = m_options;
    if (!o.frameLeft || !o.frameTop || !o.frameWidth || !o.frameHeight)
        return std::nullopt;
    // Written as "greater than" so that NaN sizes count as no frame.
    if (!(*o.frameWidth > 0) || !(*o.frameHeight > 0))
        return std::nullopt;
    return QRectF(*o.frameLeft, *o.frameTop, *o.frameWidth, *o.frameHeight);
}

BlueprintCanvasGroup BlueprintCanvasGroup::copyWith(const Changes &changes) const
{
    Options options = m_options;
    options.collapsed = changes.collapsed.value_or(options.collapsed);
    options.composite = changes.composite.value_or(options.composite);
    options.paddingLeft = changes.paddingLeft.value_or(options.paddingLeft);
    options.paddingTop = changes.paddingTop.value_or(options.paddingTop);
    options.paddingRight = changes.paddingRight.value_or(options.paddingRight);
    options.paddingBottom = changes.paddingBottom.value_or(options.paddingBottom);
    if (changes.frameLeft)
        options.frameLeft = changes.frameLeft;
    if (changes.frameTop)
        options.frameTop = changes.frameTop;
    if (changes.frameWidth)
        options.frameWidth = changes.frameWidth;
    if (changes.frameHeight)
        options.frameHeight = changes.frameHeight;
    return BlueprintCanvasGroup(m_id, changes.title.value_or(m_title), changes.color.value_or(m_color),
                                changes.nodeIds.value_or(m_nodeIds), options);
}

QCborMap BlueprintCanvasGroup::toJson() const
{
    QCborArray nodeIds;
    for (const QString &nodeId : m_nodeIds)
        nodeIds.append(nodeId);
    QCborMap json;
    json.insert(QStringLiteral("id"), m_id);
    json.insert(QStringLiteral("title"), m_title);
    json.insert(QStringLiteral("color"), m_color);
    json.insert(QStringLiteral("collapsed"), m_options.collapsed);
    json.insert(QStringLiteral("composite"), m_options.composite);
    json.insert(QStringLiteral("paddingLeft"), m_options.paddingLeft);
    json.insert(QStringLiteral("paddingTop"), m_options.paddingTop);
    json.insert(QStringLiteral("paddingRight"), m_options.paddingRight);
    json.insert(QStringLiteral("paddingBottom"), m_options.paddingBottom);
    json.insert(QStringLiteral("frameLeft"), optionalToJson(m_options.frameLeft));
    json.insert(QStringLiteral("frameTop"), optionalToJson(m_options.frameTop));
    json.insert(QStringLiteral("frameWidth"), optionalToJson(m_options.frameWidth));
    json.insert(QStringLiteral("frameHeight"), optionalToJson(m_options.frameHeight));
    json.insert(QStringLiteral("nodeIds"), nodeIds);
    return json;
}

BlueprintCanvasGroup BlueprintCanvasGroup::fromJson(const QCborMap &json)
{
    QStringList nodeIds;
    const QCborArray rawIds = BlueprintJson::listOrEmpty(json, QStringLiteral("nodeIds"));
    for (const QCborValue &raw : rawIds) {
        const QString nodeId = BlueprintJson::text(raw);
        if (!nodeId.trimmed().isEmpty())
            nodeIds.append(nodeId);
    }
    auto textOr = [&json](const QString &key, const QString &fallback) {
        const QCborValue value = json.value(key);
        return value.isNull() || value.isUndefined() ? fallback : BlueprintJson::text(value);
    };
    auto number = [&json](const QString &key) { return BlueprintJson::optionalNumber(json, key); };

    Options options;
    options.collapsed = json.value(QStringLiteral("collapsed")).isTrue();
    options.composite = json.value(QStringLiteral("composite")).isTrue();
    options.paddingLeft = number(QStringLiteral("paddingLeft")).value_or(20.0);
    options.paddingTop = number(QStringLiteral("paddingTop")).value_or(42.0);
    options.paddingRight = number(QStringLiteral("paddingRight")).value_or(20.0);
    options.paddingBottom = number(QStringLiteral("paddingBottom")).value_or(20.0);
    options.frameLeft = number(QStringLiteral("frameLeft"));
    options.frameTop = number(QStringLiteral("frameTop"));
    options.frameWidth = number(QStringLiteral("frameWidth"));
    options.frameHeight = number(QStringLiteral("frameHeight"));
    return BlueprintCanvasGroup(textOr(QStringLiteral("id"), QString()),
                                textOr(QStringLiteral("title"), QStringLiteral("未命名区块")),
                                textOr(QStringLiteral("color"), QStringLiteral("#2F80ED")), nodeIds, options);
}

bool operator==(const BlueprintCanvasGroup &a, const BlueprintCanvasGroup &b)
{
    // Compared by the encoded form, as the editor does; this also treats two
    // NaN frame values as equal.
    return BlueprintJson::encode(a.toJson()) == BlueprintJson::encode(b.toJson());
}
