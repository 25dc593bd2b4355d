// Where the client keeps its files: beside a program the user can write, in
// the per-user configuration folder otherwise; where "veri.cer" is read from.
#include "app/settingslocation.h"
#include "support/scopedoverride.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

int modeOf(const QString &path)
{
    struct stat status = {};
    return stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

class SettingsLocationTest : public QObject
{
    Q_OBJECT

private slots:
    void writableProgramFolderKeepsTheFiles();
    void perUserFolderIsCreatedOwnerOnly();
    void certificateFallsBackToThePerUserFolder_data();
    void certificateFallsBackToThePerUserFolder();
};

void SettingsLocationTest::writableProgramFolderKeepsTheFiles()
{
    QTemporaryDir program, home;
    const QString config = home.filePath(QStringLiteral("config/skirmish"));
    const SettingsLocation location = settingsLocationFor(program.path(), config);
    QCOMPARE(location.folder, program.path());
    QVERIFY(!location.perUser);
    QVERIFY(!QFileInfo::exists(config));
}

void SettingsLocationTest::perUserFolderIsCreatedOwnerOnly()
{
    // A program folder that cannot be written (here: one that is a plain
    // file, since root may write any folder) sends the files to the user's.
    QTemporaryDir scratch, home;
    const QString program = scratch.filePath(QStringLiteral("not-a-folder"));
    touch(program);
    QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner));
    QVERIFY(QDir().mkdir(home.filePath(QStringLiteral("existing")), QFileDevice::Permissions(0x7755)));
    const QString config = home.filePath(QStringLiteral("existing/new-parent/skirmish"));

    const SettingsLocation location = settingsLocationFor(program + QStringLiteral("/bin"), config);
    QCOMPARE(location.folder, config);
    QVERIFY(location.perUser);
    QCOMPARE(modeOf(config), 0700);
    QCOMPARE(modeOf(home.filePath(QStringLiteral("existing/new-parent"))), 0700);
    // A folder that was there already keeps its mode.
    QCOMPARE(modeOf(home.filePath(QStringLiteral("existing"))), 0755);

    // Chosen again: the existing folder is used as it is.
    QVERIFY(QFile::setPermissions(config, QFileDevice::Permissions(0x7750)));
    QCOMPARE(settingsLocationFor(program + QStringLiteral("/bin"), config).folder, config);
    QCOMPARE(modeOf(config), 0750);
}

void SettingsLocationTest::certificateFallsBackToThePerUserFolder_data()
{
    QTest::addColumn<bool>("perUser");
    QTest::addColumn<bool>("inWorkingDirectory");
    QTest::addColumn<bool>("inSettingsFolder");
    QTest::addColumn<bool>("expectSettingsFolder");
    QTest::newRow("program folder copy reads the working directory only") << false << false << true << false;
    QTest::newRow("per-user copy: working directory first") << true << true << true << false;
    QTest::newRow("per-user copy: settings folder when the working directory has none") << true << false << true << true;
    QTest::newRow("per-user copy: neither has one") << true << false << false << false;
}

void SettingsLocationTest::certificateFallsBackToThePerUserFolder()
{
    QFETCH(bool, perUser);
    QFETCH(bool, inWorkingDirectory);
    QFETCH(bool, inSettingsFolder);
    QFETCH(bool, expectSettingsFolder);
    QTemporaryDir working, settings;
    ScopedSetting<QString> folder(QDir::setCurrent, QDir::currentPath());
    folder.set(working.path());
    QCOMPARE(QDir::currentPath(), QDir(working.path()).canonicalPath());
    if (inWorkingDirectory)
        touch(QStringLiteral("veri.cer"));
    if (inSettingsFolder)
        touch(settings.filePath(QStringLiteral("veri.cer")));

    const QString path = verificationCertificatePath({settings.path(), perUser});
    QCOMPARE(path, expectSettingsFolder ? settings.filePath(QStringLiteral("veri.cer")) : QStringLiteral("veri.cer"));
}

QTEST_GUILESS_MAIN(SettingsLocationTest)
#include "tst_settingslocation.moc"
