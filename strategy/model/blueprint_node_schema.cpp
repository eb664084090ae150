#include "strategy/model/blueprint_node_schema.h"

namespace {

template <class T>
const T *firstWithKey(const QList<T> &items, QStringView key)
{
    for (const T &item : items) {
        if (item.key == key)
            return &item;
    }
    return nullptr;
}

} // namespace

const BlueprintPortSchema *BlueprintNodeSchema::inputByKey(QStringView key) const
{
    return firstWithKey(inputs, key);
}

const BlueprintPortSchema *BlueprintNodeSchema::outputByKey(QStringView key) const
{
    return firstWithKey(outputs, key);
}

const BlueprintParamSchema *BlueprintNodeSchema::paramByKey(QStringView key) const
{
    return firstWithKey(params, key);
}
