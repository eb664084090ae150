#pragma once

#include "strategy/model/blueprint_document.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_runtime_lazy_value.h"
#include "tests/support/fake_clock.h"
#include "tests/support/qt_printers.h"

#include <QFile>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <ostream>
#include <utility>

// A value made on its first read: the state's and typed ports' lazy path
// with a value fixed ahead.
class MadeOnRead final : public BlueprintRuntimeLazyValue {
public:
    explicit MadeOnRead(QCborValue value) : m_value(std::move(value)) {}

private:
    QCborValue make() const override { return m_value; }
    const QCborValue m_value;
};

// Fixture graphs live in tests/data/blueprint/graphs; the runtime tests read
// the same files.
inline QByteArray readBlueprintFixture(const QString &name)
{
    QFile file(QStringLiteral(OMBRIX_TEST_DATA_DIR "/blueprint/graphs/") + name);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll();
}

inline BlueprintDocument loadBlueprintFixture(const QString &name)
{
    return BlueprintDocument::decode(readBlueprintFixture(name + QStringLiteral(".json")));
}

inline QCborMap jsonMap(const char *json)
{
    return BlueprintJson::decode(QByteArray(json)).toMap();
}

// A map of Latin-1 keys in the order given (each inserted, as code building
// a map does).
inline QCborMap cborMapOf(std::initializer_list<std::pair<const char *, QCborValue>> entries)
{
    QCborMap map;
    for (const auto &[key, value] : entries)
        map.insert(QLatin1StringView(key), value);
    return map;
}

// Installs a fake clock for the test's lifetime.
class ScopedFakeClock {
public:
    explicit ScopedFakeClock(qint64 nowMs = 1'700'000'000'000) : m_clock(std::make_shared<FakeClock>(nowMs))
    {
        m_previous = Clock::install(m_clock);
    }
    ~ScopedFakeClock() { Clock::install(m_previous); }
    FakeClock &clock() { return *m_clock; }

private:
    std::shared_ptr<FakeClock> m_clock;
    std::shared_ptr<Clock> m_previous;
};
