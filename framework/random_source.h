#pragma once

#include <QByteArray>

#include <memory>

// Randomness used for ids, nonces and keys. Tests install a seeded source.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual QByteArray bytes(int count) = 0;
    virtual quint64 next64() = 0;

    static RandomSource &current();
    static std::shared_ptr<RandomSource> install(std::shared_ptr<RandomSource> source);
};

// Cryptographically secure source backed by the operating system.
class SystemRandomSource final : public RandomSource {
public:
    QByteArray bytes(int count) override;
    quint64 next64() override;
};

// Deterministic source for tests.
class SeededRandomSource final : public RandomSource {
public:
    explicit SeededRandomSource(quint64 seed) : m_state(seed ? seed : 0x9E3779B97F4A7C15ULL) {}
    QByteArray bytes(int count) override;
    quint64 next64() override;

private:
    quint64 m_state;
};
