#pragma once

#include <QByteArray>
#include <QCoroTask>

// Supplies the 256-bit master key under which exchange API credentials are
// stored encrypted.
class MasterKeyProvider {
public:
    virtual ~MasterKeyProvider() = default;
    virtual QCoro::Task<QByteArray> masterKey() = 0;
};

// Holds the key in memory only; draws a fresh key from the current random
// source when none is given. For tests and sessions without a keychain.
class InMemoryMasterKeyProvider final : public MasterKeyProvider {
public:
    explicit InMemoryMasterKeyProvider(QByteArray key = {}) : m_key(std::move(key)) {}
    QCoro::Task<QByteArray> masterKey() override;

private:
    QByteArray m_key;
};
