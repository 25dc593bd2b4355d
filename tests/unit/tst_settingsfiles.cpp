// SPDX-License-Identifier: MIT
// Settings files: owner-only files that are never written through links
// or into devices.
#include "app/ownershiprule.h"
#include "app/settingsfiles.h"
#include "app/settingslocation.h"
#include "support/debugcapture.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/testdata.h"

#include <QDir>
#include <csignal>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Puts real files, links, FIFOs and folders in scratch directories and checks what the settings
// code reads, writes, leaves alone and reports. Most cases follow one path: build the entry, let a
// SettingsFile or a SettingsFolder judge it, change values, ask for a write, then look at the disk
// with plain system calls or a separate QSettings. Writes are reached in three ways: by
// writeToDisk(), from the event loop, and when the object is deleted. Log lines and notifications
// are captured and counted, so capture and listener must stand before the first call that may
// report. Cases that need a second user or a mount skip themselves without root.
class SettingsFilesTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests. One whose name ends in _data is not a test itself:
    // it fills the table, and the slot of the same name without the ending then runs once for each
    // row.
    void settingsFilesAreOwnerOnly_data();
    void settingsFilesAreOwnerOnly();
    void removedFileIsRecreatedOwnerOnly_data();
    void removedFileIsRecreatedOwnerOnly();
    void linkToOwnFileIsWrittenThrough();
    void hostilePathsAreLeftUntouched_data();
    void hostilePathsAreLeftUntouched();
    void readOnlyFileIsReadOnlyWhenTheUsersRegularFile_data();
    void readOnlyFileIsReadOnlyWhenTheUsersRegularFile();
    void folderChangedWhileRunningStopsTheWrites_data();
    void folderChangedWhileRunningStopsTheWrites();
    void folderPutRightIsUsedAgain_data();
    void folderPutRightIsUsedAgain();
    void failedWriteLeavesNothingBehind();
    void nothingLostWhereProcLeadsNowhere();
};

namespace {

// Holds the Owner flags only, so it equals the result of modeOf() for a file of mode 0600, not
// that of QFile::permissions(), which can carry the User flags as well.
constexpr QFileDevice::Permissions ownerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Compare modes through this function. A file of mode 0600 read by its owner comes from Qt as
// 0x6600 and leaves here as 0x6000, the value of ownerReadWrite; one of mode 0644 leaves as 0x6044
// and fails that comparison.
QFileDevice::Permissions modeOf(const QString &path)
{
    // The owner's permissions appear twice in Qt's set (user and owner).
    return QFile(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

// A file that cannot be opened gives the same empty result as an empty file, so a check that a
// file is absent needs QFile::exists() instead. Opening follows links, and on a FIFO without a
// writer it would block.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a hostile path is made of, to compare before and after.
struct NodeState
{
    // The entry is what stands at the path itself (lstat), the target what the path leads to
    // (stat). For anything but a link the two describe the same node.
    struct stat entry;
    struct stat target;
    // False for a link to nothing. The comparison then skips the target, whose fields mean nothing
    // after a failed stat.
    bool targetExists;
    QByteArray targetContent;

    // Takes the snapshot without touching the node: only a regular file is opened, since reading a
    // FIFO would wait for a writer and reading a device can have effects of its own.
    static NodeState of(const QString &path)
    {
        NodeState state{};
        const QByteArray native = QFile::encodeName(path);
        ::lstat(native.constData(), &state.entry);
        state.targetExists = ::stat(native.constData(), &state.target) == 0;
        if (state.targetExists && S_ISREG(state.target.st_mode))
            state.targetContent = contentOf(path);
        return state;
    }
    bool operator==(const NodeState &other) const
    {
        const auto same = [](const struct stat &a, const struct stat &b) {
            // The inode number shows a file that was replaced by another of the same mode and
            // size. Times are not compared: reading the content for the snapshot can itself move
            // the access time.
            return a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_rdev == b.st_rdev && a.st_uid == b.st_uid
                && a.st_size == b.st_size;
        };
        return same(entry, other.entry) && targetExists == other.targetExists
            && (!targetExists || same(target, other.target)) && targetContent == other.targetContent;
    }
};

// Runs what in a child process of the user nobody; true when it succeeded.
// The child makes system calls only.
template <typename Action>
bool asAnotherUser(Action what)
{
    // A process of its own is needed because giving up root cannot be undone: done here, it would
    // leave the rest of the tests without the rights they need.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, as after setuid() the process no longer has the right to change
        // it. _exit() ends the child without running the exit handlers or flushing the buffers it
        // copied from the test program.
        if (::setgid(otherUserId) != 0 || ::setuid(otherUserId) != 0)
            ::_exit(2);
        ::_exit(what() ? 0 : 1);
    }
    int status = 0;
    // True needs the whole chain: the fork worked, the child ended by itself, and its status is 0.
    // Status 1 (the action failed), 2 (the user could not be changed) and death by a signal all
    // count as false.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What happens to the settings folder while the client runs.
enum class FolderChange {
    OpenedUpAndRetargetedByAnotherUser,
    RetargetedToAnotherUsersFolder,
    // Owner and mode are fine in this case, so only the folder's identity tells it from the one
    // judged at start.
    RetargetedToAnotherFolderOfTheUser,
    Removed,
    OpenedUpToOthers,
};

// In the LinkTo values and DanglingLink the settings path itself is a link and the node is made at
// a second path. A new value of that kind must also be added to the condition for "linked" in the
// test, or no link is created.
enum class Hostile {
    DeviceNode,
    LinkToDevice,
    Fifo,
    LinkToFifo,
    Directory,
    OthersFile,
    LinkToOthersFile,
    DanglingLink,
    LinkToLink
};

} // namespace

void SettingsFilesTest::settingsFilesAreOwnerOnly_data()
{
    // Also tells what to expect at the end: the old proxy password must be in the stored file
    // exactly when there was a file before.
    QTest::addColumn<bool>("existsBefore");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("new file") << false << QByteArray();
    QTest::newRow("world-readable file from an older run") << true << QByteArray("[proxy]\npassword=secret\n");
}

// The existing file starts with mode 0644 and must be 0600 as soon as the object is constructed.
// The new file has no mode to correct, so there the mode is checked after the write only.
void SettingsFilesTest::settingsFilesAreOwnerOnly()
{
    QFETCH(bool, existsBefore);
    QFETCH(QByteArray, content);
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("size.ini"));
    if (existsBefore)
        QVERIFY(writeFile(path, content, 0644));

    SettingsFile settings(path);
    if (existsBefore) {
        // Tightened at once, before anything is written; the content is kept.
        QCOMPARE(modeOf(path), ownerReadWrite);
        QCOMPARE(contentOf(path), content);
        QCOMPARE(settings.value("proxy/password").toString(), QStringLiteral("secret"));
    }
    settings.setValue(QStringLiteral("consumerKey/consumerSecretKey"), QStringLiteral("consumer secret"));
    QVERIFY(settings.writeToDisk());

    QCOMPARE(modeOf(path), ownerReadWrite);
    // Reads the file through a second object. Asking the first one would prove nothing, since it
    // answers from memory even when no write reached the disk.
    QSettings stored(path, QSettings::IniFormat);
    QCOMPARE(stored.value("consumerKey/consumerSecretKey").toString(), QStringLiteral("consumer secret"));
    QCOMPARE(stored.contains("proxy/password"), existsBefore);
}

void SettingsFilesTest::removedFileIsRecreatedOwnerOnly_data()
{
    // The mask takes bits away from the mode asked for at creation: a file created with 0666 ends
    // as 0644 under 022 and as 0666 under 0. Both are wider than 0600, so the settings code has to
    // ask for the narrow mode itself.
    QTest::addColumn<int>("umask");
    QTest::newRow("usual umask 022") << 022;
    QTest::newRow("umask 0: every new file would be world-writable") << 0;
}

// Removes the file twice to cover two ways of writing it again: from the running event loop, and
// from the destructor when the block ends.
void SettingsFilesTest::removedFileIsRecreatedOwnerOnly()
{
    QFETCH(int, umask);
    // The case's umask, put back when the case ends however it ends.
    ScopedSetting<mode_t> mask([](const mode_t &value) { ::umask(value); }, ::umask(mode_t(umask)));
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("verification.ini"));
    {
        SettingsFile settings(path);
        settings.setValue(QStringLiteral("oauth_token"), QStringLiteral("token"));
        // Nobody calls writeToDisk() here. QTRY_VERIFY runs the event loop while it waits, and
        // that lets the write scheduled by setValue() happen.
        QTRY_VERIFY(QFile::exists(path));
        QCOMPARE(modeOf(path), ownerReadWrite);

        // Removed while the client runs; the next change brings it back from
        // the event loop, through a temporary file that becomes the file.
        QVERIFY(QFile::remove(path));
        settings.setValue(QStringLiteral("oauth_token_secret"), QStringLiteral("token secret"));
        QTRY_VERIFY(QFile::exists(path));
        QCOMPARE(modeOf(path), ownerReadWrite);
        QVERIFY(contentOf(path).contains("token secret"));

        // From here to the end of the block the event loop does not run, so the last change is
        // still pending when the object is deleted. A waiting check put in between would let the
        // event loop write it and leave the destructor untested.
        QVERIFY(QFile::remove(path));
        settings.setValue(QStringLiteral("number"), QStringLiteral("1234567"));
    }
    // Deleting the object writes what is pending, owner-only too.
    QCOMPARE(modeOf(path), ownerReadWrite);
    QVERIFY(contentOf(path).contains("1234567"));
    // Lists hidden entries too, so a temporary file left behind by one of the three writes would
    // show up.
    QCOMPARE(QDir(directory.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("verification.ini")});
}

// A link of the user's to a regular file of the user's is accepted: values are read through it,
// and the write changes the file it points to.
void SettingsFilesTest::linkToOwnFileIsWrittenThrough()
{
    QTemporaryDir directory;
    const QString target = directory.filePath(QStringLiteral("kept-elsewhere.ini"));
    const QString path = directory.filePath(QStringLiteral("size.ini"));
    QVERIFY(writeFile(target, "[size]\nwidth=300\n", 0644));
    QVERIFY(QFile::link(target, path));

    QVERIFY(judgeUsersFile(path, ::geteuid()).taken());
    {
        SettingsFile settings(path);
        QCOMPARE(settings.value("size/width").toInt(), 300);
        settings.setValue(QStringLiteral("proxy/password"), QStringLiteral("secret"));
        QVERIFY(settings.writeToDisk());
    }
    // Writing a temporary file and renaming it over the link's own path would put a regular file
    // there and leave the target with its old content. The link must survive, and the mode of the
    // target must go from 0644 to 0600.
    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(modeOf(target), ownerReadWrite);
    QSettings stored(target, QSettings::IniFormat);
    QCOMPARE(stored.value("size/width").toInt(), 300);
    QCOMPARE(stored.value("proxy/password").toString(), QStringLiteral("secret"));
}

void SettingsFilesTest::hostilePathsAreLeftUntouched_data()
{
    QTest::addColumn<Hostile>("hostile");
    // The exact wording matters: the test compares it with the refusal of judgeUsersFile() and
    // expects it again in the log line.
    QTest::addColumn<QString>("reason");
    QTest::newRow("device node") << Hostile::DeviceNode << "a device";
    QTest::newRow("link to a device node") << Hostile::LinkToDevice << "a link to a device";
    QTest::newRow("FIFO") << Hostile::Fifo << "a FIFO";
    QTest::newRow("link to a FIFO") << Hostile::LinkToFifo << "a link to a FIFO";
    QTest::newRow("directory") << Hostile::Directory << "a directory";
    QTest::newRow("another user's file, holding their token") << Hostile::OthersFile << "a file of another user";
    QTest::newRow("link to someone else's file") << Hostile::LinkToOthersFile << "a link to a file of another user";
    QTest::newRow("link to nothing") << Hostile::DanglingLink << "a link to nothing";
    // The rule follows one link of the user's to a file of the user's, not a chain.
    QTest::newRow("link to a link to a file of the user") << Hostile::LinkToLink << "a link to a link";
}

// Each row builds one entry that must be refused, then reads, sets and writes through a
// SettingsFile. Afterwards the entry, its target and the folder's listing must be as before, while
// the values set remain readable from the object.
void SettingsFilesTest::hostilePathsAreLeftUntouched()
{
    QFETCH(Hostile, hostile);
    QFETCH(QString, reason);
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("size.ini"));
    const QString target = directory.filePath(QStringLiteral("target"));
    const QByteArray nativeTarget = QFile::encodeName(target);
    const bool linked = hostile == Hostile::LinkToDevice || hostile == Hostile::LinkToFifo
        || hostile == Hostile::LinkToOthersFile || hostile == Hostile::DanglingLink || hostile == Hostile::LinkToLink;
    // The node to create: the second path when the settings path will be a link to it, otherwise
    // the settings path itself.
    const QByteArray made = QFile::encodeName(linked ? target : path);

    switch (hostile) {
    case Hostile::DeviceNode:
    case Hostile::LinkToDevice:
        // A node with the null device's numbers, in this scratch folder only.
        if (::geteuid() != 0 || ::mknod(made.constData(), S_IFCHR | 0644, makedev(1, 3)) != 0)
            QSKIP("creating a device node needs root");
        break;
    case Hostile::Fifo:
    case Hostile::LinkToFifo:
        QCOMPARE(::mkfifo(made.constData(), 0644), 0);
        break;
    case Hostile::Directory:
        QVERIFY(QDir().mkdir(path));
        break;
    case Hostile::OthersFile:
    case Hostile::LinkToOthersFile:
        if (::geteuid() != 0)
            QSKIP("giving a file to the user nobody needs root");
        QVERIFY(writeFile(linked ? target : path,
                          "oauth_token=theirs\noauth_token_secret=theirs\n[proxy]\nhostName=their.proxy\n", 0644));
        QCOMPARE(::chown(made.constData(), otherUserId, otherUserId), 0);
        break;
    // Nothing is created at the target, so the link made below leads nowhere.
    case Hostile::DanglingLink:
        break;
    // Builds a chain of two links, from size.ini to target to real. The file at the end belongs to
    // the user, so the second link is the only ground for refusing it.
    case Hostile::LinkToLink:
        writeFile(directory.filePath(QStringLiteral("real")), "oauth_token=kept\n", ownerReadWrite);
        QVERIFY(QFile::link(directory.filePath(QStringLiteral("real")), target));
        break;
    }
    if (linked)
        QVERIFY(QFile::link(target, path));

    QCOMPARE(judgeUsersFile(path, ::geteuid()).refusal, reason);

    // Taken once the entry is complete and before the first SettingsFile exists, so that every
    // difference found later comes from the settings code.
    const NodeState before = NodeState::of(path);
    const QStringList entriesBefore =
        QDir(directory.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // Starts after judgeUsersFile() was called directly, so the single line counted at the end
    // comes from the SettingsFile.
    DebugCapture capture(false);
    {
        SettingsFile settings(path);
        QVERIFY(settings.allKeys().isEmpty()); // not read either
        // A refused file looks like an empty one at first, not like an error. The status turns to
        // AccessError only after the write from the event loop, and the waiting check below relies
        // on that change.
        QCOMPARE(settings.status(), QSettings::NoError);
        settings.setValue(QStringLiteral("proxy/password"), QStringLiteral("mine"));
        QVERIFY(!settings.writeToDisk());
        settings.setValue(QStringLiteral("size/width"), 640);
        // The write the object asks for from the event loop has run once the
        // in-memory side reports its own failed sync.
        QTRY_COMPARE(settings.status(), QSettings::AccessError);
        QVERIFY(!settings.writeToDisk());
        // The values live in memory.
        QCOMPARE(settings.value("proxy/password").toString(), QStringLiteral("mine"));
        QCOMPARE(settings.value("size/width").toInt(), 640);
    }
    // Compared after the block has ended, so a write attempted by the destructor would be noticed
    // too.
    QVERIFY(NodeState::of(path) == before);
    QCOMPARE(QDir(directory.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             entriesBefore);
    if (hostile == Hostile::DanglingLink)
        QVERIFY(!QFile::exists(target));

    const QString line =
        QStringLiteral("Settings file not written, its values stay in memory only: \"%1\" \"%2\"").arg(path, reason);
    // Two explicit writes and one from the event loop were refused, yet the line appears once. The
    // total of one also rules out a different message beside it.
    QCOMPARE(capture.count(line), 1);
    QCOMPARE(capture.lines().size(), 1);
}

void SettingsFilesTest::readOnlyFileIsReadOnlyWhenTheUsersRegularFile_data()
{
    QTest::addColumn<QString>("standing");
    QTest::addColumn<bool>("read");
    // Empty when nothing may be logged. A missing file and an empty path are ordinary, so they
    // give no value and no line either.
    QTest::addColumn<QString>("reported");
    QTest::newRow("regular file of the user") << "file" << true << "";
    QTest::newRow("link to a regular file of the user") << "link" << true << "";
    QTest::newRow("missing: no fault") << "missing" << false << "";
    QTest::newRow("FIFO: would never end the read") << "fifo" << false << "a FIFO";
    QTest::newRow("link to a FIFO") << "link to fifo" << false << "a link to a FIFO";
    QTest::newRow("socket") << "socket" << false << "a socket";
    QTest::newRow("directory") << "directory" << false << "a directory";
    QTest::newRow("another user's file") << "others" << false << "a file of another user";
    QTest::newRow("no folder in use") << "no path" << false << "";
}

// Builds what the row names, opens it with readOnlySettings() and asks for one key. In the two
// FIFO rows merely getting an answer is part of the check: no writer ever comes, so opening the
// FIFO to read would hang the test.
void SettingsFilesTest::readOnlyFileIsReadOnlyWhenTheUsersRegularFile()
{
    QFETCH(QString, standing);
    QFETCH(bool, read);
    QFETCH(QString, reported);
    QTemporaryDir directory;
    QString path = directory.filePath(QStringLiteral("key.txt"));
    const QString target = directory.filePath(QStringLiteral("target"));
    const QByteArray native = QFile::encodeName(path);
    // QSettings gives the keys of the [General] section without a group name, so the value is
    // asked for as "gm".
    const QByteArray content = "[General]\ngm=Good morning\n";
    if (standing == QLatin1String("file") || standing == QLatin1String("others")) {
        QVERIFY(writeFile(path, content, 0600));
        if (standing == QLatin1String("others")) {
            if (::geteuid() != 0)
                QSKIP("giving a file to the user nobody needs root");
            QCOMPARE(::chown(native.constData(), otherUserId, otherUserId), 0);
        }
    } else if (standing == QLatin1String("link")) {
        QVERIFY(writeFile(target, content, 0600));
        QVERIFY(QFile::link(target, path));
    } else if (standing == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    } else if (standing == QLatin1String("link to fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        QVERIFY(QFile::link(target, path));
    } else if (standing == QLatin1String("socket")) {
        // Makes a socket entry in the folder without a process bound to it. The kind of the entry
        // is enough for the refusal.
        QCOMPARE(::mknod(native.constData(), S_IFSOCK | 0600, 0), 0);
    } else if (standing == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(path));
    } else if (standing == QLatin1String("no path")) {
        path.clear();
    }

    DebugCapture capture(false);
    const QScopedPointer<QSettings> settings(readOnlySettings(path));
    // Asked before the log is examined, so a report made on opening and one made on the first read
    // are both caught.
    QCOMPARE(settings->value(QStringLiteral("gm")).toString(), read ? QStringLiteral("Good morning") : QString());
    if (reported.isEmpty()) {
        QVERIFY2(capture.lines().isEmpty(), qPrintable(capture.lines().join('\n')));
    } else {
        QCOMPARE(capture.lines(),
                 QStringList{QStringLiteral("File not read, taken as missing: \"%1\" %2").arg(path, reported)});
    }
}

void SettingsFilesTest::folderChangedWhileRunningStopsTheWrites_data()
{
    QTest::addColumn<FolderChange>("change");
    QTest::addColumn<QString>("reason");
    QTest::newRow("the folder above opened up, the link pointed at another user's folder by that user")
        << FolderChange::OpenedUpAndRetargetedByAnotherUser << "a folder above it that others can write";
    QTest::newRow("the link pointed at another user's folder")
        << FolderChange::RetargetedToAnotherUsersFolder << "a folder of another user";
    QTest::newRow("the link pointed at another folder of the user")
        << FolderChange::RetargetedToAnotherFolderOfTheUser << "a folder that is no longer the one at its path";
    QTest::newRow("the folder removed") << FolderChange::Removed << "a folder that was removed";
    QTest::newRow("the folder opened up to others")
        << FolderChange::OpenedUpToOthers << "a folder that others can write";
}

// The settings folder is reached through a link; a folder holding "size.ini"
// as a link to a file of the user's (the victim) waits elsewhere. Whatever
// happens to the folder or the link between two writes, the victim's file is
// never written and the user is told once.
void SettingsFilesTest::folderChangedWhileRunningStopsTheWrites()
{
    QFETCH(FolderChange, change);
    QFETCH(QString, reason);
    // These two changes need root: the bait has to be given to the other user, and one of them is
    // also carried out as that user.
    const bool needsSecondUser = change == FolderChange::OpenedUpAndRetargetedByAnotherUser
        || change == FolderChange::RetargetedToAnotherUsersFolder;
    if (needsSecondUser && ::geteuid() != 0)
        QSKIP("acting as the user nobody needs root");
    QTemporaryDir scratch;
    // Qt's hex digits stand for owner, user, group and other, so 0x7755 is mode 0755.
    // QTemporaryDir makes its folder for the owner only, and the other user could not reach the
    // shared folder inside it.
    QVERIFY(QFile::setPermissions(scratch.path(), QFileDevice::Permissions(0x7755)));
    const QString shared = scratch.filePath(QStringLiteral("shared"));
    const QString real = scratch.filePath(QStringLiteral("real"));
    const QString bait = scratch.filePath(QStringLiteral("bait"));
    const QString victim = scratch.filePath(QStringLiteral("victim/important.txt"));
    QVERIFY(QDir().mkdir(shared, QFileDevice::Permissions(0x7755)));
    QVERIFY(QDir().mkdir(real, QFileDevice::Permissions(0x7700)));
    QVERIFY(QDir().mkdir(bait, QFileDevice::Permissions(0x7755)));
    QVERIFY(QDir().mkdir(scratch.filePath(QStringLiteral("victim")), QFileDevice::Permissions(0x7700)));
    const QByteArray victimContent = "the user's own file, not a settings file\n";
    QVERIFY(writeFile(victim, victimContent, 0644));
    QVERIFY(QFile::link(victim, bait + QStringLiteral("/size.ini")));
    if (change == FolderChange::OpenedUpAndRetargetedByAnotherUser
        || change == FolderChange::RetargetedToAnotherUsersFolder) {
        // lchown() changes the owner of the link itself. chown() would follow size.ini and give
        // the victim's file away, and the test needs that file to stay the user's.
        for (const QString &path : {bait, bait + QStringLiteral("/size.ini")})
            QCOMPARE(::lchown(QFile::encodeName(path).constData(), otherUserId, otherUserId), 0);
    }
    const QString link = shared + QStringLiteral("/config");
    QVERIFY(QFile::link(real, link));

    QString refusal;
    // Judged once, while everything is in order. The folder object then stays in use across the
    // change, so each later write has to notice by itself that the path no longer fits.
    const std::shared_ptr<SettingsFolder> folder = SettingsFolder::judge(link, ::geteuid(), &refusal);
    QVERIFY2(folder, qPrintable(refusal));
    DebugCapture capture(false);
    QList<DesktopNotification> told;
    ScopedOverride<SettingsFolderListener> listener(
        settingsFolderListener(),
        SettingsFolderListener{[&told](const DesktopNotification &notice) { told.append(notice); }, {}});
    SettingsFile settings(folder, QStringLiteral("size.ini"));
    settings.setValue(QStringLiteral("size/width"), 300);
    QVERIFY(settings.writeToDisk());
    // The reference for later: refused writes must leave these bytes in the real folder untouched.
    const QByteArray firstWrite = contentOf(real + QStringLiteral("/size.ini"));
    QVERIFY(firstWrite.contains("width=300"));

    // The names are encoded before the fork, which leaves the child with nothing but system calls
    // to make.
    const QByteArray nativeLink = QFile::encodeName(link);
    const QByteArray nativeBait = QFile::encodeName(bait);
    const QByteArray nativeNewLink = QFile::encodeName(link + QStringLiteral(".new"));
    switch (change) {
    case FolderChange::OpenedUpAndRetargetedByAnotherUser:
        // Write permission for others, with no sticky bit, is what allows the other user to
        // replace a link that belongs to someone else.
        QVERIFY(QFile::setPermissions(shared, QFileDevice::Permissions(0x7777)));
        // symlink() fails when the name is taken, so the new link is made under a second name and
        // renamed over the old one. The path leads to one folder or the other at any moment and is
        // never missing.
        QVERIFY(asAnotherUser([&] {
            return ::symlink(nativeBait.constData(), nativeNewLink.constData()) == 0
                && ::rename(nativeNewLink.constData(), nativeLink.constData()) == 0;
        }));
        break;
    case FolderChange::RetargetedToAnotherUsersFolder:
    case FolderChange::RetargetedToAnotherFolderOfTheUser:
        // Removes the link, not the folder behind it. Whether the bait belongs to another user or
        // to this one was settled during the preparation, so both cases share these steps.
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(bait, link));
        break;
    case FolderChange::Removed:
        QVERIFY(QDir(real).removeRecursively());
        break;
    case FolderChange::OpenedUpToOthers:
        QVERIFY(QFile::setPermissions(real, QFileDevice::Permissions(0x7777)));
        break;
    }
    // Checks the preparation: only after the removal does the link lead nowhere. In the other
    // cases a refusal cannot be explained by a missing folder.
    QCOMPARE(QFileInfo(link).canonicalFilePath().isEmpty(), change == FolderChange::Removed);

    settings.setValue(QStringLiteral("size/width"), 640);
    QVERIFY(!settings.writeToDisk());
    settings.setValue(QStringLiteral("size/height"), 480);
    QVERIFY(!settings.writeToDisk());
    // The values live on in memory.
    QCOMPARE(settings.value("size/width").toInt(), 640);
    QCOMPARE(settings.value("size/height").toInt(), 480);

    QCOMPARE(contentOf(victim), victimContent);
    QCOMPARE(modeOf(victim), ownerReadWrite | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // The link size.ini was there before. A second entry would mean that a temporary file had been
    // created in the wrong folder.
    QCOMPARE(QDir(bait).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("size.ini")});
    if (change != FolderChange::Removed)
        QCOMPARE(contentOf(real + QStringLiteral("/size.ini")), firstWrite);
    QVERIFY(folder->lost());

    // Said once, as a folder refused at start is.
    QCOMPARE(capture.lines().size(), 1);
    const QString expected =
        QStringLiteral("Settings folder not used, values stay in memory only: \"%1\" %2").arg(link, reason);
    // Only the beginning is compared, so the line may go on after the reason.
    QVERIFY2(capture.lines().first().startsWith(expected), qPrintable(capture.lines().first()));
    // And the user is told, once, what the window shows.
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.constFirst().kind, NotificationKind::SettingsNotSaved);
    QVERIFY2(told.constFirst().body.contains(reason), qPrintable(told.constFirst().body));
}

void SettingsFilesTest::folderPutRightIsUsedAgain_data()
{
    QTest::addColumn<QString>("change");
    // False means the refusal must last: the first round then ends the test with the folder still
    // unused.
    QTest::addColumn<bool>("usedAgain");
    QTest::newRow("opened up to others, then closed again") << "opened up" << true;
    QTest::newRow("the link pointed elsewhere, then back") << "retargeted" << true;
    // Another folder at its path is not the one taken at start, however it looks.
    QTest::newRow("replaced at its path by a folder of the user") << "replaced" << false;
}

// The settings folder stops being usable and is put right while the client
// runs: "Settings are not saved" is told once, its bubble withdrawn with the
// first write that succeeds again, and a second loss is news again. Another
// folder at its path is never written.
void SettingsFilesTest::folderPutRightIsUsedAgain()
{
    QFETCH(QString, change);
    QFETCH(bool, usedAgain);
    QTemporaryDir scratch;
    const QString real = scratch.filePath(QStringLiteral("real"));
    const QString elsewhere = scratch.filePath(QStringLiteral("elsewhere"));
    const QString link = scratch.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkdir(real, QFileDevice::Permissions(0x7700)));
    QVERIFY(QDir().mkdir(elsewhere, QFileDevice::Permissions(0x7700)));
    QVERIFY(QFile::link(real, link));
    // The last case moves the folder aside and makes a new one with the same path, owner and mode.
    // Nothing but its identity differs.
    const auto loseIt = [&] {
        if (change == QLatin1String("opened up"))
            return QFile::setPermissions(real, QFileDevice::Permissions(0x7777));
        if (change == QLatin1String("retargeted"))
            return QFile::remove(link) && QFile::link(elsewhere, link);
        return QFile::rename(real, real + QStringLiteral(".old"))
            && QDir().mkdir(real, QFileDevice::Permissions(0x7700));
    };
    const auto putRight = [&] {
        if (change == QLatin1String("opened up"))
            return QFile::setPermissions(real, QFileDevice::Permissions(0x7700));
        if (change == QLatin1String("retargeted"))
            return QFile::remove(link) && QFile::link(real, link);
        return true; // the new folder stays where the old one was
    };

    QString refusal;
    const std::shared_ptr<SettingsFolder> folder = SettingsFolder::judge(link, ::geteuid(), &refusal);
    QVERIFY2(folder, qPrintable(refusal));
    DebugCapture capture(false);
    QList<DesktopNotification> told;
    QList<NotificationKind> withdrawn;
    ScopedOverride<SettingsFolderListener> listener(
        settingsFolderListener(),
        SettingsFolderListener{[&told](const DesktopNotification &notice) { told.append(notice); },
                               [&withdrawn](NotificationKind kind) { withdrawn.append(kind); }});
    SettingsFile settings(folder, QStringLiteral("size.ini"));
    settings.setValue(QStringLiteral("size/width"), 300);
    QVERIFY(settings.writeToDisk());
    QVERIFY(withdrawn.isEmpty());

    // Two rounds show that the reporting starts afresh after a recovery. In round 1 widths 401 and
    // height 201 are refused with one notification and none withdrawn, then width 501 is written
    // and the first is withdrawn. Round 2 does the same with 402, 202 and 502 and ends with two of
    // each.
    for (int loss = 1; loss <= 2; ++loss) {
        QVERIFY(loseIt());
        settings.setValue(QStringLiteral("size/width"), 400 + loss);
        QVERIFY(!settings.writeToDisk());
        settings.setValue(QStringLiteral("size/height"), 200 + loss);
        QVERIFY(!settings.writeToDisk());
        // Told once for the two writes; a second loss after a write is news again.
        QCOMPARE(told.size(), loss);
        QCOMPARE(told.constLast().kind, NotificationKind::SettingsNotSaved);
        QCOMPARE(withdrawn.size(), loss - 1);

        QVERIFY(putRight());
        settings.setValue(QStringLiteral("size/width"), 500 + loss);
        QCOMPARE(settings.writeToDisk(), usedAgain);
        if (!usedAgain) {
            QVERIFY(withdrawn.isEmpty());
            QCOMPARE(told.size(), 1);
            // Nothing went into the folder that took the old one's place.
            QVERIFY(!QFile::exists(real + QStringLiteral("/size.ini")));
            return;
        }
        // What waited in memory is in the file now, and the bubble goes.
        const QByteArray content = contentOf(real + QStringLiteral("/size.ini"));
        // The height was set only while the folder was unusable, 201 in the first round. Finding
        // it beside width 501 shows that values from refused writes are kept and go out with the
        // next good one.
        QVERIFY2(content.contains(QByteArray("width=") + QByteArray::number(500 + loss))
                     && content.contains(QByteArray("height=") + QByteArray::number(200 + loss)),
                 content.constData());
        QCOMPARE(withdrawn, QList<NotificationKind>(loss, NotificationKind::SettingsNotSaved));
        // A further good write must not withdraw again: there is nothing left on show.
        settings.setValue(QStringLiteral("size/width"), 600 + loss);
        QVERIFY(settings.writeToDisk());
        QCOMPARE(withdrawn.size(), loss);
    }
    QVERIFY(!QFile::exists(elsewhere + QStringLiteral("/size.ini")));
    // One line for each recovery. The row with the replaced folder has returned before this point.
    QCOMPARE(capture.count(QStringLiteral("Settings folder used again: \"%1\"").arg(link)), 2);
}

// A write that fails once its temporary file exists (here: the disk takes no
// more than 4 KiB from this process) leaves the file as it was and no
// temporary file beside it, and is told once.
void SettingsFilesTest::failedWriteLeavesNothingBehind()
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("size.ini"));
    const QByteArray before = "[size]\nwidth=300\n";
    writeFile(path, before, ownerReadWrite);
    DebugCapture capture(false);
    SettingsFile settings(path);
    // 64 KiB is far above the limit of 4096 bytes set below, so the write breaks off partway. The
    // event loop does not run before that, so the value is not written early.
    settings.setValue(QStringLiteral("proxy/hostName"), QString(64 * 1024, QLatin1Char('x')));
    {
        // A write over the limit fails with EFBIG rather than ending the process.
        ScopedSetting<void (*)(int)> signal([](void (*const &handler)(int)) { std::signal(SIGXFSZ, handler); },
                                            std::signal(SIGXFSZ, SIG_IGN));
        struct rlimit limit;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        // Only the soft limit changes. The hard one stays, so the old value can be set again
        // without special rights. This object is destroyed before the one for the signal, so
        // SIGXFSZ is ignored for as long as the low limit holds.
        ScopedSetting<rlim_t> fileSize(
            [&limit](const rlim_t &current) {
                limit.rlim_cur = current;
                ::setrlimit(RLIMIT_FSIZE, &limit);
            },
            limit.rlim_cur);
        fileSize.set(4096);
        QVERIFY(!settings.writeToDisk());
    }
    QCOMPARE(contentOf(path), before);
    QCOMPARE(QDir(directory.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("size.ini")});
    QCOMPARE(capture.lines(),
             QStringList{QStringLiteral("Settings file not written, its values stay in memory only: \"%1\" "
                                        "\"a file that cannot be written\"")
                             .arg(path)});
    // Once the disk takes it again the values reach it.
    QVERIFY(settings.writeToDisk());
    // The same object writes the value it kept through the failure, now with the limit lifted;
    // nothing sets it a second time.
    QCOMPARE(QSettings(path, QSettings::IniFormat).value("proxy/hostName").toString().size(), 64 * 1024);
}

// A start where /proc does not lead to the settings folder (not mounted, or
// another file system in its place) reads and writes the files as any other:
// saving the window size keeps the proxy panel's values.
void SettingsFilesTest::nothingLostWhereProcLeadsNowhere()
{
    // This slot runs in two processes. Without the variable it prepares the file and starts the
    // program again; with it, it is the started copy and does only the reading and writing.
    const QByteArray childPath = qgetenv("SKIRMISH_TEST_SETTINGS_FILE");
    if (!childPath.isEmpty()) {
        // The start itself, in a process of its own: what it reads and writes.
        SettingsFile settings(QString::fromLocal8Bit(childPath));
        QCOMPARE(settings.value("proxy/hostName").toString(), QStringLiteral("proxy.example"));
        settings.setValue(QStringLiteral("size/width"), 640);
        QVERIFY(settings.writeToDisk());
        return;
    }
    if (::geteuid() != 0)
        QSKIP("putting another file system on /proc needs root");
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("size.ini"));
    // The file holds more than the child changes. If the child failed to read it and still wrote,
    // the proxy values would be lost, and the checks at the end would show it.
    writeFile(path, "[proxy]\nhostName=proxy.example\npassword=secret\n[size]\nwidth=300\n", ownerReadWrite);
    // This test program again, started in a mount namespace of its own with
    // an empty file system on /proc.
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    // Must match the name of this slot: the child gets it as its argument, and Qt Test then runs
    // just that function.
    const QByteArray function = "nothingLostWhereProcLeadsNowhere";
    const QByteArray nativePath = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child == 0) {
        // The order matters. The namespace comes first, then its mounts are made private, so that
        // the empty file system put on /proc does not spread to the rest of the system. If a step
        // fails, status 3 tells the parent to skip.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
            ::_exit(3);
        ::setenv("SKIRMISH_TEST_SETTINGS_FILE", nativePath.constData(), 1);
        char *arguments[] = {const_cast<char *>(program.constData()), const_cast<char *>(function.constData()),
                             nullptr};
        ::execv(program.constData(), arguments);
        ::_exit(4);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    // Status 3 means the mounts could not be arranged, so nothing was tested. The comparison below
    // fails on everything else but 0: 4 when the program could not be started, or the count of
    // failures from Qt Test.
    if (WEXITSTATUS(status) == 3)
        QSKIP("no mount namespace of its own here");
    QCOMPARE(WEXITSTATUS(status), 0);
    // Read in the parent, whose /proc is unchanged, so the result does not depend on the
    // conditions under test.
    QSettings stored(path, QSettings::IniFormat);
    QCOMPARE(stored.value("size/width").toInt(), 640);
    QCOMPARE(stored.value("proxy/hostName").toString(), QStringLiteral("proxy.example"));
    QCOMPARE(stored.value("proxy/password").toString(), QStringLiteral("secret"));
}

// Supplies a main() with a QCoreApplication and no GUI. The application object is needed: the
// checks that wait for a write depend on its event loop.
QTEST_GUILESS_MAIN(SettingsFilesTest)
#include "tst_settingsfiles.moc"
