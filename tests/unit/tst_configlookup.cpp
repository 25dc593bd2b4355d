// SPDX-License-Identifier: MIT
// Files an administrator provides for every user: the folders of
// $XDG_CONFIG_DIRS, the order in which "key.txt" and "veri.cer" are looked
// for, and which system files are trusted at all.
#include "app/configlookup.h"
#include "app/settingslocation.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/testdata.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes a small valid INI file and reports whether every step worked. The mode is set by chmod
// after writing, because the process umask would strip bits such as group write from a newly
// created file, and the rows about writable files depend on exactly those bits.
bool makeFile(const QString &path, int mode = 0644)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("[General]\na=b\n") > 0 && file.flush()
        && ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// A working directory, a settings folder and two system folders, each
// holding the named file or not.
struct Places
{
    // Owns the folder tree: it is deleted together with this object, so a Places must outlive
    // every use of the paths it hands out.
    QTemporaryDir scratch;
    QString working() const { return scratch.filePath(QStringLiteral("working")); }
    QString settings() const { return scratch.filePath(QStringLiteral("settings")); }
    QString system(int n) const { return scratch.filePath(QStringLiteral("system%1").arg(n)); }
    QStringList systemFolders() const { return {system(1), system(2)}; }

    // Place name ("working", "settings", "system1", "system2") -> the file's path.
    QString pathOf(const QString &place, const QString &name) const
    {
        // The file lies directly in the working and settings folders, but in a "skirmish"
        // subfolder of a system folder. For example, "system1" and "key.txt" give
        // system1/skirmish/key.txt below the scratch folder.
        if (place == QLatin1String("working"))
            return working() + QLatin1Char('/') + name;
        if (place == QLatin1String("settings"))
            return settings() + QLatin1Char('/') + name;
        return scratch.filePath(place) + QStringLiteral("/skirmish/") + name;
    }

    // All four folders are made whether or not they get a file, so a row differs from another only
    // in where the file is. After the first failure the remaining steps are skipped and the result
    // is false.
    bool create(const QStringList &present, const QString &name) const
    {
        // Mode 0700 keeps the two folders of the user closed to others, since a working directory
        // others can write would have its certificate refused.
        bool ok = makeFolder(working(), 0700) && makeFolder(settings(), 0700);
        for (int n : {1, 2})
            ok = ok && makeFolder(system(n) + QStringLiteral("/skirmish"));
        for (const QString &place : present)
            ok = ok && makeFile(pathOf(place, name));
        return ok;
    }
};

} // namespace

// Exercises the search for configuration files against real folders, modes, owners and links.
// Simple rows pass a folder list or a set of present files and compare the path found; others
// change one property of an otherwise acceptable file and expect it to be passed over. Temporary
// folders stand in for the system ones and are handed in as arguments, while the working directory
// is process-wide and is switched for the length of a test. Cases that need files of another user
// run as root and are skipped otherwise.
class ConfigLookupTest : public QObject
{
    Q_OBJECT

private slots:
    void systemFolders_data();
    void systemFolders();
    void lookupOrder_data();
    void lookupOrder();
    void ownCommandFileMustBeARegularFile();
    void trustedSystemFile_data();
    void trustedSystemFile();
    void systemFileOfAnotherUser();
    void certificateFallsBackToThePerUserFolder_data();
    void certificateFallsBackToThePerUserFolder();
    void workingDirectoryCertificateOnlyFromItsOwner_data();
    void workingDirectoryCertificateOnlyFromItsOwner();
};

// A colon-separated value becomes a list of folders in the same order, and an empty result is
// replaced by the default folder.
void ConfigLookupTest::systemFolders_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("folders");
    QTest::newRow("unset") << QString() << QStringList{"/etc/xdg"};
    QTest::newRow("two folders in order") << "/opt/site/xdg:/etc/xdg" << QStringList{"/opt/site/xdg", "/etc/xdg"};
    // Splitting gives "/a/", an empty entry, "relative", "./b" and "/c//d/". Only the two absolute
    // ones stay, with doubled and trailing slashes removed.
    QTest::newRow("empty and relative entries are ignored") << "/a/::relative:./b:/c//d/" << QStringList{"/a", "/c/d"};
    QTest::newRow("only relative entries: the default") << "relative" << QStringList{"/etc/xdg"};
}

void ConfigLookupTest::systemFolders()
{
    QFETCH(QString, value);
    QFETCH(QStringList, folders);
    QCOMPARE(systemConfigFolders(value), folders);
}

// Rows name the file, whether the settings folder is a per-user one, the places that hold the file
// and the place expected to win. The two files follow different orders: only the certificate is
// looked for in the working directory.
void ConfigLookupTest::lookupOrder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("perUser");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("expected"); // a place, or "none"

    const QString key = QStringLiteral("key.txt");
    QTest::newRow("key.txt: the user's own wins") << key << true << QStringList{"settings", "system1"} << "settings";
    // For "key.txt" the settings folder counts even when it is not per-user; for the certificate,
    // further down, the same flag leaves that folder out.
    QTest::newRow("key.txt: a copy beside the program too")
        << key << false << QStringList{"settings", "system1"} << "settings";
    QTest::newRow("key.txt: the first system folder") << key << true << QStringList{"system1", "system2"} << "system1";
    QTest::newRow("key.txt: the second system folder") << key << true << QStringList{"system2"} << "system2";
    QTest::newRow("key.txt: the working directory is not looked at") << key << true << QStringList{"working"} << "none";
    QTest::newRow("key.txt: none") << key << true << QStringList{} << "none";

    const QString cer = QStringLiteral("veri.cer");
    QTest::newRow("veri.cer: the working directory first")
        << cer << true << QStringList{"working", "settings", "system1"} << "working";
    QTest::newRow("veri.cer: then the settings folder")
        << cer << true << QStringList{"settings", "system1"} << "settings";
    QTest::newRow("veri.cer: then the system folders") << cer << true << QStringList{"system2"} << "system2";
    // The settings folder does hold a copy, but with the flag off the search goes from the working
    // directory straight to the system folders.
    QTest::newRow("veri.cer: a copy beside the program skips its folder")
        << cer << false << QStringList{"settings", "system1"} << "system1";
    QTest::newRow("veri.cer: none") << cer << true << QStringList{} << "none";
}

void ConfigLookupTest::lookupOrder()
{
    QFETCH(QString, name);
    QFETCH(bool, perUser);
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    Places places;
    QVERIFY(places.create(present, name));
    // The guard is declared after places and is therefore destroyed first, before the folder made
    // current here is deleted.
    ScopedSetting<QString> folder(QDir::setCurrent, QDir::currentPath());
    folder.set(places.working());
    // The current directory is reported with links resolved, so the expected side must be resolved
    // too, or a temporary folder reached through a link would fail.
    QCOMPARE(QDir::currentPath(), QDir(places.working()).canonicalPath());
    const SettingsLocation location{places.settings(), perUser};
    // System folders are passed without the "skirmish" part; the lookup has to add it, as pathOf
    // does for the expected path.
    const QString found = name == QLatin1String("key.txt")
        ? commandFilePath(location, places.systemFolders())
        : verificationCertificatePath(location, places.systemFolders());

    // For the certificate the result is the bare name both when it is found in the working
    // directory and when it is found nowhere, so the path alone does not say whether the file
    // exists.
    if (expected == QLatin1String("none")) {
        // The place a missing file is reported at: the first one looked at.
        QCOMPARE(found, name == QLatin1String("key.txt") ? places.pathOf(QStringLiteral("settings"), name) : name);
    } else if (expected == QLatin1String("working")) {
        // The working directory's copy is named relative to it, not by its full path.
        QCOMPARE(found, name);
    } else {
        QCOMPARE(found, places.pathOf(expected, name));
    }
}

void ConfigLookupTest::ownCommandFileMustBeARegularFile()
{
    // A FIFO in the settings folder would hold up the start: the system's
    // file is read instead.
    Places places;
    // Only the system folder gets a real file, so the name in the settings folder is still free
    // for the FIFO.
    QVERIFY(places.create({QStringLiteral("system1")}, QStringLiteral("key.txt")));
    const QString own = places.pathOf(QStringLiteral("settings"), QStringLiteral("key.txt"));
    // The FIFO belongs to the user and has the closed mode 0600, so nothing but its type can be
    // the reason for passing it over.
    QCOMPARE(::mkfifo(QFile::encodeName(own).constData(), 0600), 0);
    QCOMPARE(commandFilePath({places.settings(), true}, places.systemFolders()),
             places.pathOf(QStringLiteral("system1"), QStringLiteral("key.txt")));
}

// Modes are octal. The bits that matter are 020, write for the group, and 002, write for others,
// on the file, on its folder and on the folders above.
void ConfigLookupTest::trustedSystemFile_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<QString>("kind"); // "file", "fifo", "link to open folder", "link to closed folder"
    QTest::addColumn<bool>("trusted");
    QTest::newRow("root's file, closed folder") << 0755 << 0644 << "file" << true;
    QTest::newRow("file writable by its group") << 0755 << 0664 << "file" << false;
    QTest::newRow("file writable by others") << 0755 << 0646 << "file" << false;
    QTest::newRow("folder writable by its group") << 0775 << 0644 << "file" << false;
    QTest::newRow("folder writable by others") << 0757 << 0644 << "file" << false;
    QTest::newRow("a FIFO") << 0755 << 0644 << "fifo" << false;
    // A link is accepted when the file it points to meets the same conditions where it really
    // lies.
    QTest::newRow("link to a file in a closed folder") << 0755 << 0644 << "link to closed folder" << true;
    // The target's folder is sticky as well as writable, and the file is still refused: the folder
    // that holds the file directly must not be writable by others at all.
    QTest::newRow("link to a file in a folder others can write") << 0755 << 0644 << "link to open folder" << false;
    // The folders above count as for the settings folder: others could move the folder away.
    QTest::newRow("below a folder others can write") << 0755 << 0644 << "below open folder" << false;
    // Higher up, the sticky bit makes the difference: it stops other users from renaming or
    // removing entries they do not own, so the folder below stays in place.
    QTest::newRow("below a sticky folder like /tmp") << 0755 << 0644 << "below sticky folder" << true;
}

void ConfigLookupTest::trustedSystemFile()
{
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(QString, kind);
    QFETCH(bool, trusted);
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("xdg/skirmish"));
    QVERIFY(makeFolder(folder, folderMode));
    const QString path = folder + QStringLiteral("/key.txt");
    if (kind.startsWith(QLatin1String("below"))) {
        QVERIFY(makeFile(path, fileMode));
        // The upper folder is opened up only after the file exists; 0777 lets others rename what
        // is in it, 01777 does not.
        QVERIFY(
            makeFolder(scratch.filePath(QStringLiteral("xdg")), kind.contains(QLatin1String("sticky")) ? 01777 : 0777));
    } else if (kind == QLatin1String("file")) {
        QVERIFY(makeFile(path, fileMode));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), mode_t(fileMode)), 0);
    } else {
        const QString target = scratch.filePath(QStringLiteral("elsewhere"));
        // "link to open folder" ends in "open folder" and gets 01777, while "link to closed
        // folder" does not and gets 0755. The "below" kinds, one of which has the same ending,
        // were handled above.
        QVERIFY(makeFolder(target, kind.endsWith(QLatin1String("open folder")) ? 01777 : 0755));
        QVERIFY(makeFile(target + QStringLiteral("/key.txt"), fileMode));
        // The first argument is the existing file, the second the link to create, so the path
        // under test is itself the link.
        QVERIFY(QFile::link(target + QStringLiteral("/key.txt"), path));
    }
    // The files belong to the user running the test, who is also passed as the user they are
    // checked for. The rows thus work with or without root.
    QCOMPARE(isTrustedSystemFile(path, ::geteuid()), trusted);
}

// Ownership is changed one item at a time, first the file, then its folder, then a link on the
// way. Each is given back to root before the next, so a refusal has a single cause.
void ConfigLookupTest::systemFileOfAnotherUser()
{
    // Only root may give files away, so other users skip the test instead of failing it.
    if (::geteuid() != 0)
        QSKIP("gives a file to another user: needs root");
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("xdg/skirmish"));
    QVERIFY(makeFolder(folder));
    const QString path = folder + QStringLiteral("/key.txt");
    QVERIFY(makeFile(path));
    const uid_t someone = 65534, other = 65533;
    // Root's file serves every user; the user's own file serves that user.
    QVERIFY(isTrustedSystemFile(path, someone));
    // A group of -1 leaves the group as it is; only the owner changes.
    QCOMPARE(::chown(QFile::encodeName(path).constData(), someone, gid_t(-1)), 0);
    QVERIFY(isTrustedSystemFile(path, someone));
    // Anyone else's file is nobody's business.
    QVERIFY(!isTrustedSystemFile(path, other));
    // Root is no exception: a file of an ordinary user is refused when root is the one reading it.
    QVERIFY(!isTrustedSystemFile(path, 0));
    // Nor is a folder of another user.
    QCOMPARE(::chown(QFile::encodeName(path).constData(), 0, gid_t(-1)), 0);
    QCOMPARE(::chown(QFile::encodeName(folder).constData(), other, gid_t(-1)), 0);
    QVERIFY(!isTrustedSystemFile(path, someone));
    // Nor a link of another user on the way: its owner can point it elsewhere.
    QCOMPARE(::chown(QFile::encodeName(folder).constData(), 0, gid_t(-1)), 0);
    const QString link = scratch.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(scratch.filePath(QStringLiteral("xdg")), link));
    const QString throughLink = link + QStringLiteral("/skirmish/key.txt");
    // The path through root's link is accepted first, so that the refusal below can only come from
    // the link's new owner.
    QVERIFY(isTrustedSystemFile(throughLink, someone));
    // lchown changes the link itself; chown would follow it and give away the folder behind it.
    QCOMPARE(::lchown(QFile::encodeName(link).constData(), other, gid_t(-1)), 0);
    QVERIFY(!isTrustedSystemFile(throughLink, someone));
}

// The rows cover only the working directory and the settings folder. False in the last column
// means that the bare name "veri.cer" is returned, found or not.
void ConfigLookupTest::certificateFallsBackToThePerUserFolder_data()
{
    QTest::addColumn<bool>("perUser");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<bool>("inWorkingDirectory");
    QTest::addColumn<bool>("inSettingsFolder");
    QTest::addColumn<bool>("othersFile");
    QTest::addColumn<bool>("expectSettingsFolder");
    QTest::newRow("program folder copy reads the working directory only")
        << false << true << false << true << false << false;
    QTest::newRow("per-user copy: working directory first") << true << true << true << true << false << false;
    QTest::newRow("per-user copy: settings folder when the working directory has none")
        << true << true << false << true << false << true;
    QTest::newRow("per-user copy: neither has one") << true << true << false << false << false << false;
    // A settings folder that was refused is not searched, even though it holds the file.
    QTest::newRow("per-user folder not used") << true << false << false << true << false << false;
    // A certificate owned by somebody else is passed over, and the result is the bare name as if
    // the folder were empty.
    QTest::newRow("another user's file in the settings folder") << true << true << false << true << true << false;
}

void ConfigLookupTest::certificateFallsBackToThePerUserFolder()
{
    QFETCH(bool, perUser);
    QFETCH(bool, usable);
    QFETCH(bool, inWorkingDirectory);
    QFETCH(bool, inSettingsFolder);
    QFETCH(bool, othersFile);
    QFETCH(bool, expectSettingsFolder);
    if (othersFile && ::geteuid() != 0)
        QSKIP("giving a file to the user nobody needs root");
    QTemporaryDir working, settings;
    ScopedSetting<QString> folder(QDir::setCurrent, QDir::currentPath());
    folder.set(working.path());
    QCOMPARE(QDir::currentPath(), QDir(working.path()).canonicalPath());
    // The relative name lands in the temporary working directory only because the current
    // directory was switched just before.
    if (inWorkingDirectory)
        QVERIFY(makeFile(QStringLiteral("veri.cer")));
    const QString kept = settings.filePath(QStringLiteral("veri.cer"));
    if (inSettingsFolder)
        QVERIFY(makeFile(kept));
    if (othersFile)
        QCOMPARE(::chown(QFile::encodeName(kept).constData(), otherUserId, otherUserId), 0);

    // A non-empty third field marks the settings folder as refused. The empty list leaves out
    // system folders, so no file of the machine running the test can affect the result.
    const QString path =
        verificationCertificatePath({settings.path(), perUser, usable ? QString() : QStringLiteral("refused")}, {});
    QCOMPARE(path, expectSettingsFolder ? kept : QStringLiteral("veri.cer"));
}

// Each refused row departs from the first one in the owner or mode of the file or its folder, and
// the reason text tells which condition failed.
void ConfigLookupTest::workingDirectoryCertificateOnlyFromItsOwner_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("foreignFolder");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<bool>("foreignFile");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<QString>("reason"); // empty: the working directory's copy is read
    QTest::newRow("the user's own, closed folder") << 0755 << false << 0644 << false << false << "";
    QTest::newRow("another user's file") << 0755 << false << 0644 << true << false << "a file of another user";
    // The link itself belongs to the user; the owner that counts here is that of the file behind
    // it.
    QTest::newRow("a link to another user's file") << 0755 << false << 0644 << true << true << "a file of another user";
    QTest::newRow("writable by everyone") << 0755 << false << 0646 << false << false << "writable by others";
    QTest::newRow("writable by its group") << 0755 << false << 0664 << false << false << "writable by others";
    QTest::newRow("in a folder anybody can write")
        << 0777 << false << 0644 << false << false << "in a folder others can write";
    // Unlike a sticky folder further up a system path, a sticky working directory is refused:
    // anybody may still create a "veri.cer" in it.
    QTest::newRow("in a sticky shared folder like /tmp")
        << 01777 << false << 0644 << false << false << "in a folder others can write";
    QTest::newRow("in another user's folder")
        << 0755 << true << 0644 << false << false << "in a folder of another user";
}

// Started from a folder others share, the client reads the user's own
// "veri.cer" from the settings folder, not the one someone left there.
void ConfigLookupTest::workingDirectoryCertificateOnlyFromItsOwner()
{
    QFETCH(int, folderMode);
    QFETCH(bool, foreignFolder);
    QFETCH(int, fileMode);
    QFETCH(bool, foreignFile);
    QFETCH(bool, linked);
    QFETCH(QString, reason);
    // Rows that change an owner need root; the rows about modes run for every user.
    if ((foreignFolder || foreignFile) && ::geteuid() != 0)
        QSKIP("giving a file to the user nobody needs root");
    Places places;
    const QString name = QStringLiteral("veri.cer");
    // The settings folder gets a good copy, so a refusal in the working directory has a next place
    // to lead to.
    QVERIFY(places.create({QStringLiteral("settings")}, name));
    const QString planted = places.pathOf(QStringLiteral("working"), name);
    // For a linked row the real file lies outside the working directory, which then holds only the
    // link.
    const QString file = linked ? places.scratch.filePath(name) : planted;
    QVERIFY(makeFile(file, fileMode));
    if (linked)
        QVERIFY(QFile::link(file, planted));
    if (foreignFile)
        QCOMPARE(::chown(QFile::encodeName(file).constData(), otherUserId, otherUserId), 0);
    // The folder gets its final mode and owner only after the file and link are in place, so the
    // setup itself does not run under the restrictions being tested.
    QCOMPARE(::chmod(QFile::encodeName(places.working()).constData(), mode_t(folderMode)), 0);
    if (foreignFolder)
        QCOMPARE(::chown(QFile::encodeName(places.working()).constData(), otherUserId, otherUserId), 0);
    ScopedSetting<QString> folder(QDir::setCurrent, QDir::currentPath());
    folder.set(places.working());

    // Unlike the path-only call used in the other tests, this one also returns the refusals and
    // takes the user to check for.
    const CertificateLookup lookup =
        lookUpVerificationCertificate({places.settings(), true}, places.systemFolders(), ::geteuid());
    if (reason.isEmpty()) {
        QCOMPARE(lookup.path, name);
        QVERIFY(lookup.refusals.isEmpty());
        // An accepted copy ends the search, so there is neither a refusal nor a fallback to
        // compare.
        return;
    }
    // The next place is read, and the refusal says which file and why.
    QCOMPARE(lookup.path, places.pathOf(QStringLiteral("settings"), name));
    // The message names the place in the working directory by its absolute path, also for a link,
    // rather than the file the link points to.
    const QString refusal = QStringLiteral("\"%1\" refused: %2").arg(QFileInfo(planted).absoluteFilePath(), reason);
    QCOMPARE(lookup.refusals, QStringList{refusal});
    // With nothing after it, nothing is read at all.
    QVERIFY(QFile::remove(places.pathOf(QStringLiteral("settings"), name)));
    // The system folders hold no file, so nothing is left to read. The path must then be empty and
    // not the bare name, because the bare name would open the very file that was refused.
    QCOMPARE(lookUpVerificationCertificate({places.settings(), true}, places.systemFolders(), ::geteuid()).path,
             QString());
}

// No window is involved, so a core application suffices. Including the moc file is required for a
// Q_OBJECT class declared in a source file.
QTEST_GUILESS_MAIN(ConfigLookupTest)
#include "tst_configlookup.moc"
