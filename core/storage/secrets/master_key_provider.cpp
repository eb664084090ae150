#include "core/storage/secrets/master_key_provider.h"

#include "framework/random_source.h"

QCoro::Task<QByteArray> InMemoryMasterKeyProvider::masterKey()
{
    if (m_key.isEmpty())
        m_key = RandomSource::current().bytes(32);
    // A copy: GCC 12 moves from a member named in co_return.
    const QByteArray key = m_key;
    co_return key;
}
