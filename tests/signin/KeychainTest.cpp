// The key of the saved password against a real secret store. The suites run
// in the environment their name says (tests/signin/CMakeLists.txt):
// SecretStorePresent and SecretStoreLocked on a private session bus with an
// unlocked gnome-keyring-daemon (with-keyring), SecretStoreAbsent with no
// session bus at all.
#include "SignInFixture.h"
#include "signin/PasswordProtection.h"
#include "signin/SecretStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rt;
using namespace rt::test;

namespace {

const QString kAccount = QString::fromLatin1(PasswordKeyStore::Account);

// Each case files its entries under a service of its own, so that cases
// sharing one keyring do not see each other's keys.
QString serviceOfThisCase()
{
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("org.ridertrak.Monitor.test.") + QString::fromLatin1(info->name());
}

struct KeyFixture : Fixture {
    SecretStore store{serviceOfThisCase(), 5000};
    // A run of the monitor: one key store for the run, telling the log.
    std::unique_ptr<PasswordKeyStore> run = newRun();

    std::unique_ptr<PasswordKeyStore> newRun()
    {
        return std::make_unique<PasswordKeyStore>(keyFolder(), &store, &log);
    }
    SignInContext signIn()
    {
        SignInContext c = context();
        c.keys = run.get();
        return c;
    }
    bool keyFileExists() const { return QFileInfo::exists(PasswordVault(keyFolder()).keyPath()); }
    QByteArray keyFile() const
    {
        QFile file(PasswordVault(keyFolder()).keyPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString logText() const { return QString::fromUtf8(folder.read(QStringLiteral("RIDERTRAK.LOG"))); }
    // Opens the dialog, signs in online with the box ticked, then opens the
    // dialog again: the password it shows.
    QString savedAndShownAgain(const QString &password)
    {
        AuthExchange(signIn()).LoadSavedCredentials();
        EXPECT_EQ(AuthExchange(signIn()).Attempt(u8("kim01"), password, true, nullptr),
                  AuthExchange::Result::SignedIn);
        return AuthExchange(signIn()).LoadSavedCredentials().password;
    }
};

bool lockDefaultCollection()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.secrets");
    const QString path = QStringLiteral("/org/freedesktop/secrets");
    const QString iface = QStringLiteral("org.freedesktop.Secret.Service");
    QDBusMessage alias = QDBusMessage::createMethodCall(service, path, iface, QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusReply<QDBusObjectPath> collection = bus.call(alias);
    if (!collection.isValid() || collection.value().path() == QStringLiteral("/"))
        return false;
    QDBusMessage lock = QDBusMessage::createMethodCall(service, path, iface, QStringLiteral("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath>{collection.value()});
    return bus.call(lock).type() == QDBusMessage::ReplyMessage;
}

} // namespace

TEST(SecretStorePresent, KeyLivesInTheStoreAndNoFileIsMade)
{
    KeyFixture f;
    EXPECT_EQ(f.savedAndShownAgain(u8("Secret 1")), u8("Secret 1"));
    EXPECT_FALSE(f.keyFileExists());
    const SecretStore::Reply held = f.store.Read(kAccount);
    ASSERT_EQ(held.answer, SecretStore::Answer::Done) << held.detail.toStdString();
    EXPECT_EQ(held.data.size(), crypto_secretbox_KEYBYTES);

    // The next run finds the same key, and a second save keeps it.
    f.run = f.newRun();
    EXPECT_EQ(f.savedAndShownAgain(u8("Secret 2")), u8("Secret 2"));
    EXPECT_EQ(f.store.Read(kAccount).data, held.data);
    EXPECT_FALSE(QFileInfo::exists(f.folder.file(QStringLiteral("RIDERTRAK.LOG"))))
        << f.logText().toStdString();
}

TEST(SecretStorePresent, KeyInTheFileMovesIntoTheStore)
{
    KeyFixture f;
    // Saved by a version that kept the key in the file alone.
    const QString saved = PasswordVault(f.keyFolder()).Protect(u8("old one"));
    const QByteArray fileKey = f.keyFile();
    ASSERT_EQ(fileKey.size(), crypto_secretbox_KEYBYTES);
    EXPECT_EQ(f.store.Read(kAccount).answer, SecretStore::Answer::NotFound);

    EXPECT_EQ(PasswordVault(*f.run).Unprotect(saved), u8("old one"));
    EXPECT_EQ(f.store.Read(kAccount).data, fileKey);
    EXPECT_FALSE(f.keyFileExists());
    // Without the file, the store alone opens the value.
    EXPECT_EQ(PasswordVault(*f.newRun()).Unprotect(saved), u8("old one"));
}

TEST(SecretStorePresent, KeyFileMadeWhileNoStoreAnsweredStillOpensItsValues)
{
    KeyFixture f;
    const QString sealedInStore = PasswordVault(*f.run).Protect(u8("in store"));
    ASSERT_FALSE(sealedInStore.isEmpty());
    // A run without a store made a key file of its own.
    PasswordVault(f.keyFolder()).Protect(u8("unused"));
    const QString sealedInFile = PasswordVault(f.keyFolder()).Protect(u8("in file"));

    f.run = f.newRun();
    PasswordVault vault(*f.run);
    EXPECT_EQ(vault.Unprotect(sealedInStore), u8("in store"));
    EXPECT_EQ(vault.Unprotect(sealedInFile), u8("in file"));
    // A new save uses the store's key.
    EXPECT_EQ(PasswordVault(*f.newRun()).Unprotect(vault.Protect(u8("new"))), u8("new"));
}

TEST(SecretStorePresent, ForeignEntryIsReplacedByAKey)
{
    KeyFixture f;
    ASSERT_EQ(f.store.Write(kAccount, "not a key").answer, SecretStore::Answer::Done);
    EXPECT_EQ(f.savedAndShownAgain(u8("pw")), u8("pw"));
    EXPECT_EQ(f.store.Read(kAccount).data.size(), crypto_secretbox_KEYBYTES);
    EXPECT_FALSE(f.keyFileExists());
}

TEST(SecretStoreLocked, LockedStoreCountsAsNoKey)
{
    KeyFixture f;
    const QString saved = PasswordVault(*f.run).Protect(u8("before"));
    ASSERT_FALSE(saved.isEmpty());
    ASSERT_TRUE(lockDefaultCollection());
    // The library tells a locked collection whose unlock prompt fails either
    // as refused or as empty, depending on the backend; never as there.
    EXPECT_NE(f.store.Read(kAccount).answer, SecretStore::Answer::Done);

    // The saved password is not offered; the sign-in itself goes on and saves
    // no password, and no key file takes the store's place.
    f.run = f.newRun();
    IniFile ini(f.dm.iniPath());
    ini.setString(QStringLiteral("ON"), QStringLiteral("C_P"), saved);
    ini.save();
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(AuthExchange(f.signIn()).LoadSavedCredentials().password, QString());
    EXPECT_EQ(AuthExchange(f.signIn()).Attempt(u8("kim01"), u8("pw"), true, nullptr),
              AuthExchange::Result::SignedIn);
    EXPECT_TRUE(f.session.SignedIn);
    EXPECT_EQ(f.ini("C_P"), QString());
    EXPECT_FALSE(f.keyFileExists());
    EXPECT_FALSE(QFileInfo::exists(f.folder.file(QStringLiteral("RIDERTRAK.LOG"))))
        << f.logText().toStdString();
    // Answered by the store, not given up on by the wait.
    EXPECT_LT(took.elapsed(), 5000);
}

TEST(SecretStoreLocked, KeyFileStaysUntilTheStoreTakesIt)
{
    KeyFixture f;
    const QString saved = PasswordVault(f.keyFolder()).Protect(u8("old one"));
    const QByteArray fileKey = f.keyFile();
    ASSERT_TRUE(lockDefaultCollection());
    // Locked: no key, so the saved password is not offered; the file waits
    // for a run whose store takes it.
    EXPECT_EQ(PasswordVault(*f.run).Unprotect(saved), QString());
    EXPECT_EQ(f.keyFile(), fileKey);
}

TEST(SecretStoreAbsent, KeyFileIsTheFallbackAndTheLogSaysSoOnce)
{
    KeyFixture f;
    EXPECT_EQ(f.savedAndShownAgain(u8("Secret 1")), u8("Secret 1"));
    EXPECT_EQ(f.keyFile().size(), crypto_secretbox_KEYBYTES);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(PasswordVault(f.keyFolder()).keyPath()).permissions() & others, 0);
    EXPECT_EQ(f.logText().count(u8("Secret store: none answered")), 1) << f.logText().toStdString();
    EXPECT_TRUE(f.logText().contains(PasswordVault(f.keyFolder()).keyPath()));

    // Each run says it once.
    f.run = f.newRun();
    EXPECT_EQ(f.savedAndShownAgain(u8("Secret 2")), u8("Secret 2"));
    EXPECT_EQ(f.logText().count(u8("Secret store: none answered")), 2);
}

// The key file is read only as a regular file of the user's own that others
// cannot read: one others can read is made private first, one of another
// user's is ignored as absent, and a pipe in its place neither holds the run
// nor is read. Each is told in the log.
TEST(SecretStoreAbsent, KeyFileIsReadOnlyWhenPrivateAndTheUsersOwn)
{
    KeyFixture f;
    const QString saved = PasswordVault(*f.run).Protect(u8("pw"));
    const QString key = PasswordVault(f.keyFolder()).keyPath();
    const QByteArray keyName = QFile::encodeName(key);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;

    ASSERT_EQ(::chmod(keyName.constData(), 0644), 0);
    f.run = f.newRun();
    EXPECT_EQ(PasswordVault(*f.run).Unprotect(saved), u8("pw"));
    EXPECT_EQ(QFileInfo(key).permissions() & others, 0);
    EXPECT_TRUE(f.logText().contains(u8("now readable by its owner only"))) << f.logText().toStdString();

    if (::getuid() == 0) { // only root can give a file away
        ASSERT_EQ(::chown(keyName.constData(), 65534, 65534), 0);
        f.run = f.newRun();
        EXPECT_EQ(PasswordVault(*f.run).Unprotect(saved), QString());
        EXPECT_TRUE(f.logText().contains(u8("belongs to another user"))) << f.logText().toStdString();
    }

    ASSERT_TRUE(QFile::remove(key));
    ASSERT_EQ(::mkfifo(keyName.constData(), 0600), 0);
    f.run = f.newRun();
    EXPECT_EQ(PasswordVault(*f.run).Unprotect(saved), QString());
    EXPECT_TRUE(f.logText().contains(u8("is not a regular file"))) << f.logText().toStdString();
    // A new key takes the pipe's place.
    const QString again = PasswordVault(*f.run).Protect(u8("pw2"));
    EXPECT_TRUE(QFileInfo(key).isFile());
    EXPECT_EQ(PasswordVault(*f.run).Unprotect(again), u8("pw2"));
}

// A session bus of the suite's own without gnome-keyring: this process takes
// the secret service's name and never answers, as a hung store would.
class SilentSecretService : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override
    {
        ++calls;
        return true; // taken, never answered
    }
    QString introspect(const QString &) const override { return {}; }
    int calls = 0;
};

TEST(SecretStoreHung, StoreThatNeverAnswersIsGivenUpOnOncePerRun)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    SilentSecretService silent;
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &silent,
                                          QDBusConnection::SubPath));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.secrets")));

    KeyFixture f;
    SecretStore slow(serviceOfThisCase(), 300);
    PasswordKeyStore keys(f.keyFolder(), &slow, &f.log);
    const QString saved = PasswordVault(keys).Protect(u8("pw"));
    EXPECT_GT(silent.calls, 0); // the store was asked, and did not answer
    EXPECT_EQ(f.keyFile().size(), crypto_secretbox_KEYBYTES);
    EXPECT_EQ(PasswordVault(keys).Unprotect(saved), u8("pw"));
    EXPECT_EQ(f.logText().count(u8("Secret store: none answered (no answer within 300 ms)")), 1)
        << f.logText().toStdString();
}
