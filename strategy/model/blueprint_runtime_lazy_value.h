#pragma once

#include <QCborValue>

#include <mutex>

// A value made on its first read and kept after: what a producer would make
// every bar is made only for the bars someone reads it. The producer is
// immutable (whoever holds it gets the same value, on any thread), so holders
// share it freely.
class BlueprintRuntimeLazyValue {
public:
    virtual ~BlueprintRuntimeLazyValue() = default;

    const QCborValue &value() const
    {
        std::call_once(m_made, [this] { m_value = make(); });
        return m_value;
    }

protected:
    virtual QCborValue make() const = 0;

private:
    mutable std::once_flag m_made;
    mutable QCborValue m_value;
};
