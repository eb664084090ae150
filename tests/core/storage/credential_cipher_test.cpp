#include "core/storage/secrets/credential_cipher.h"
#include "core/storage/secrets/crypto_module.h"
#include "framework/app_error.h"
#include "framework/random_source.h"
#include "tests/support/mapped_library.h"
#include "tests/support/task_runner.h"

#include <QFile>
#include <QTemporaryDir>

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

TEST(CryptoModule, OpenSslIsMappedFromTheFirstCredentialOn)
{
    // ctest runs each test in a process of its own, where nothing has encrypted yet.
    if (isLibraryMapped("libcrypto.so.3"))
        GTEST_SKIP() << "an earlier test in this process loaded OpenSSL";
    const EncryptedText sealed = CredentialCipher::encryptWithKey(QByteArray(32, 'a'), QStringLiteral("secret"),
                                                                  QByteArray(12, 'n'));
    EXPECT_TRUE(isLibraryMapped("libcrypto.so.3"));
    EXPECT_EQ(CredentialCipher::decryptWithKey(QByteArray(32, 'a'), sealed), QStringLiteral("secret"));
}

TEST(CryptoModule, AModuleThatCannotBeLoadedFailsNamingTheFileAndWhy)
{
    QTemporaryDir folder;
    const QString notAModule = folder.filePath(QStringLiteral("libombrix_crypto.so"));
    QFile file(notAModule);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an ELF object");
    file.close();
    for (const QString &path : {folder.filePath(QStringLiteral("libmissing.so")), notAModule}) {
        SCOPED_TRACE(path.toStdString());
        try {
            loadCryptoModule(path);
            ADD_FAILURE() << "loaded";
        } catch (const AppError &error) {
            EXPECT_TRUE(error.message().contains(path)) << error.message().toStdString();
        }
    }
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

#include "core/storage/secrets/keychain_master_key_provider.h"
#include "core/storage/secrets/master_key_file.h"
#include "tests/core/storage/config_test_support.h"
#include "tests/support/mapped_library.h"

#include <qt6keychain/keychain.h>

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
}

// Every stored credential is encrypted under the key: a key file that cannot
// be read is reported and kept, never replaced by a new key.
TEST(MasterKeyFile, UnreadableKeyFileIsKeptAndReported)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("master.key"));
    for (const QByteArray &content : {QByteArray("not a key"), QByteArray(), QByteArray("QUJD")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        EXPECT_THROW(MasterKeyFile::loadOrCreate(path), AppError) << content.constData();
        EXPECT_EQ(readAll(path), content);
    }
    // A folder in its place cannot be read either.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_THROW(MasterKeyFile::loadOrCreate(path), AppError);
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST(KeychainMasterKeyProvider, OnlyAMissingKeychainServiceFallsBackToTheKeyFile)
{
    struct Case {
        QKeychain::Error error;
        bool sessionBus;
        bool fallsBack;
    };
    const std::vector<Case> cases{
        {QKeychain::NoBackendAvailable, true, true},   {QKeychain::NotImplemented, true, true},
        {QKeychain::OtherError, false, true},          {QKeychain::OtherError, true, false},
        {QKeychain::AccessDenied, false, false},       {QKeychain::AccessDeniedByUser, true, false},
        {QKeychain::CouldNotDeleteEntry, true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KeychainMasterKeyProvider::meansNoKeychainService(c.error, c.sessionBus), c.fallsBack)
            << int(c.error) << ' ' << c.sessionBus;
}
