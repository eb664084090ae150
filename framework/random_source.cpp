#include "framework/random_source.h"

#include <QRandomGenerator>

namespace {
std::shared_ptr<RandomSource> &slot()
{
    static std::shared_ptr<RandomSource> source = std::make_shared<SystemRandomSource>();
    return source;
}
} // namespace

RandomSource &RandomSource::current()
{
    return *slot();
}

std::shared_ptr<RandomSource> RandomSource::install(std::shared_ptr<RandomSource> source)
{
    auto previous = slot();
    slot() = source ? std::move(source) : std::make_shared<SystemRandomSource>();
    return previous;
}

QByteArray SystemRandomSource::bytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    auto *generator = QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<char>(generator->bounded(256));
    return out;
}

quint64 SystemRandomSource::next64()
{
    return QRandomGenerator::system()->generate64();
}

quint64 SeededRandomSource::next64()
{
    // splitmix64
    quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

QByteArray SeededRandomSource::bytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<char>(next64() & 0xFF);
    return out;
}
