#include "common/framework/app_error.h"
#include "common/framework/random_source.h"
#include "common/services/credential_cipher.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

using testing_support::runTask;

TEST(CredentialCipher, MatchesTheStandardAesGcmVector)
{
    // NIST GCM test case 13: zero key, zero nonce, empty text.
    const EncryptedText out = CredentialCipher::encryptWithKey(QByteArray(32, '\0'), QString(), QByteArray(12, '\0'));
    EXPECT_EQ(QByteArray::fromBase64(out.mac.toLatin1()).toHex(), QByteArray("530f8afbc74536b9a963b4f1c4cb738b"));
    EXPECT_TRUE(out.cipher.isEmpty());
}

TEST(CredentialCipher, RoundTripsWithAFreshNonceEachTime)
{
    CredentialCipher cipher(std::make_shared<InMemoryMasterKeyProvider>(QByteArray(32, 'k')));
    const EncryptedText first = runTask(cipher.encrypt(QStringLiteral("密钥 secret")));
    const EncryptedText second = runTask(cipher.encrypt(QStringLiteral("密钥 secret")));
    EXPECT_NE(first.nonce, second.nonce);
    EXPECT_NE(first.cipher, second.cipher);
    EXPECT_EQ(QByteArray::fromBase64(first.nonce.toLatin1()).size(), 12);
    EXPECT_EQ(QByteArray::fromBase64(first.mac.toLatin1()).size(), 16);
    EXPECT_EQ(runTask(cipher.decrypt(first)), QStringLiteral("密钥 secret"));
    EXPECT_EQ(runTask(cipher.decrypt(EncryptedText{})), QString());
}

TEST(CredentialCipher, WrongKeyOrTamperedTagFails)
{
    const EncryptedText sealed = CredentialCipher::encryptWithKey(QByteArray(32, 'a'), QStringLiteral("secret"),
                                                                  QByteArray(12, 'n'));
    EXPECT_THROW(CredentialCipher::decryptWithKey(QByteArray(32, 'b'), sealed), AppError);
    EncryptedText tampered = sealed;
    QByteArray tag = QByteArray::fromBase64(sealed.mac.toLatin1());
    tag[0] = static_cast<char>(tag[0] ^ 1);
    tampered.mac = QString::fromLatin1(tag.toBase64());
    EXPECT_THROW(CredentialCipher::decryptWithKey(QByteArray(32, 'a'), tampered), AppError);
    EXPECT_THROW(CredentialCipher::decryptWithKey(QByteArray(16, 'a'), sealed), AppError);
    EXPECT_EQ(CredentialCipher::decryptWithKey(QByteArray(32, 'a'), sealed), QStringLiteral("secret"));
}

TEST(CredentialCipher, InMemoryKeyIsDrawnOnceFromTheRandomSource)
{
    auto previous = RandomSource::install(std::make_shared<SeededRandomSource>(7));
    InMemoryMasterKeyProvider keys;
    const QByteArray key = runTask(keys.masterKey());
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(runTask(keys.masterKey()), key);
    RandomSource::install(previous);
}

#include "common/services/master_key_file.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

TEST(MasterKeyFile, KeyIsCreatedPrivateAndReused)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("config/master.key"));
    const QByteArray key = MasterKeyFile::loadOrCreate(path);
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(QFileInfo(root.filePath(QStringLiteral("config"))).permissions()
                  & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    EXPECT_EQ(MasterKeyFile::loadOrCreate(path), key);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not a key");
    file.close();
    const QByteArray replaced = MasterKeyFile::loadOrCreate(path);
    EXPECT_EQ(replaced.size(), 32);
    EXPECT_NE(replaced, key);
}
