// SPDX-License-Identifier: MIT
// Where the client keeps its files: beside a copy of the user's own in a
// folder nobody else can write, in the per-user configuration folder
// otherwise, and nowhere when that folder is not the user's alone.
#include "app/settingslocation.h"

#include "base/notificationpolicy.h"
#include "support/debugcapture.h"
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

// Serves as the foreign owner when the tests run as root: root is then the judged user, so a
// folder of this uid belongs to neither that user nor root. It also owns the parent folder in the
// rows about a third user.
constexpr uid_t nobodyId = 65534;
// A user other than the one running the tests and other than nobody: the
// rules are judged for them, so that "root or the user" is not one uid.
constexpr uid_t judgedUserId = 4242;

// Follows links, as stat() does, so a link gives the mode of its target. The mask 07777 drops the
// file type but keeps the setuid, setgid and sticky bits, so a stray special bit would also break
// a comparison with 0700. A path that cannot be examined gives -1, which equals no mode and makes
// the comparison fail.
int modeOf(const QString &path)
{
    struct stat status = {};
    return stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// How the per-user configuration folder stands before the client starts.
enum class UserFolder {
    Missing,
    OwnerOnly,
    OwnerOnlyGroupReadable,
    GroupWritable,
    OtherWritable,
    OfAnotherUser,
    LinkToOwnFolder,
    LinkToAnotherUsersFolder,
    LinkToFolderOthersCanWrite,
    // Differs from the next one in that the folder itself does not exist yet, which lets the test
    // check that a refusal leaves nothing created.
    MissingInsideSharedFolder,
    InsideSharedFolder,
    // The sticky bit keeps others from renaming or removing an entry they do not own, so a
    // world-writable parent is acceptable here, unlike in the two cases before.
    MissingInsideStickyFolder,
    OfRoot,
    InsideAnotherUsersFolder,
    LinkIntoSharedFolder, // the link's own parents are fine, its target's are not
    ReachedThroughSharedFolder,
    // The sticky bit protects an entry from everybody but its owner, the owner of the folder and
    // root. A link owned by somebody else can therefore still be replaced by that owner.
    ThroughAnotherUsersLinkInStickyFolder,
};

} // namespace

// QTest::addColumn and QFETCH pass the values through the meta-type system, which has to know both
// enumerations. The macro must stand outside any namespace, hence after the unnamed one is closed.
Q_DECLARE_METATYPE(UserFolder)
Q_DECLARE_METATYPE(ProgramCopy)

class SettingsLocationTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order of declaration. A slot whose name ends in _data
    // runs before its namesake and supplies the rows, and the namesake is then called once per
    // row.
    void programFolderOrPerUser_data();
    void programFolderOrPerUser();
    void perUserFolderIsCreatedOwnerOnly();
    void perUserFolderOnlyWhenTheUsersAlone_data();
    void perUserFolderOnlyWhenTheUsersAlone();
    void unusedFolderIsReportedOnDebugAndDesktop();
};

void SettingsLocationTest::programFolderOrPerUser_data()
{
    // The values streamed into a row must match these columns in number, order and type, since
    // they are checked at run time. The mode is therefore a plain int here and is cast to mode_t
    // in the test.
    QTest::addColumn<ProgramCopy>("copy");
    QTest::addColumn<int>("programFolderMode");
    QTest::addColumn<bool>("beside");
    QTest::newRow("own build in an owner-only folder: beside the program") << ProgramCopy::OwnBuild << 0700 << true;
    QTest::newRow("own build in a folder others may read: beside the program") << ProgramCopy::OwnBuild << 0755 << true;
    QTest::newRow("own build in a group-writable folder: per user") << ProgramCopy::OwnBuild << 0775 << false;
    QTest::newRow("own build in a world-writable folder: per user") << ProgramCopy::OwnBuild << 0777 << false;
    // Sticky does not help the program's folder: others still cannot remove the user's files, but
    // they can add new ones beside the program. For a parent of the per-user folder the same mode
    // 01777 is accepted.
    QTest::newRow("own build in a sticky world-writable folder: per user") << ProgramCopy::OwnBuild << 01777 << false;
    // Root may write every folder: being installed alone decides.
    QTest::newRow("installed copy in the user's own folder: per user") << ProgramCopy::Installed << 0700 << false;
    QTest::newRow("installed copy in a folder that others may read: per user")
        << ProgramCopy::Installed << 0755 << false;
}

// Builds a program folder with the row's mode, owned by the user running the tests, and asks for
// the location of that user. Mode and kind of copy are thus the only things that vary between
// rows.
void SettingsLocationTest::programFolderOrPerUser()
{
    QFETCH(ProgramCopy, copy);
    QFETCH(int, programFolderMode);
    QFETCH(bool, beside);
    QTemporaryDir scratch;
    const QString program = scratch.filePath(QStringLiteral("bin"));
    QVERIFY(makeFolder(program, mode_t(programFolderMode), ::geteuid()));
    // Neither "config" nor "skirmish" exists at this point, so the choice of the per-user folder
    // has to create both levels.
    const QString config = scratch.filePath(QStringLiteral("config/skirmish"));

    const SettingsLocation location = settingsLocationFor(copy, program, config, ::geteuid());
    // The refusal text is printed on failure, so a row that is refused shows the reason in the
    // test log.
    QVERIFY2(location.usable(), qPrintable(location.refusal));
    QCOMPARE(location.folder, beside ? program : config);
    QCOMPARE(location.perUser, !beside);
    // Checks the side effect as well as the answer: the per-user folder is created when it is
    // chosen, and must not appear when the files go beside the program.
    QCOMPARE(QFileInfo::exists(config), !beside);
}

void SettingsLocationTest::perUserFolderIsCreatedOwnerOnly()
{
    QTemporaryDir scratch, home;
    // Qt's permission flags use one hexadecimal digit per class: owner, user, group and others. So
    // 0x7755 is rwx for the owner and r-x for group and others, the 0755 compared below.
    QVERIFY(QDir().mkdir(home.filePath(QStringLiteral("existing")), QFileDevice::Permissions(0x7755)));
    // One level exists and two are missing, so the test can tell created folders from those found.
    const QString config = home.filePath(QStringLiteral("existing/new-parent/skirmish"));

    const SettingsLocation location = settingsLocationFor(ProgramCopy::Installed, scratch.path(), config, ::geteuid());
    QCOMPARE(location.folder, config);
    QVERIFY(location.perUser);
    QVERIFY(location.usable());
    QCOMPARE(modeOf(config), 0700);
    // The parent created on the way is owner-only too, not just the last folder.
    QCOMPARE(modeOf(home.filePath(QStringLiteral("existing/new-parent"))), 0700);
    // A folder that was there already keeps its mode.
    QCOMPARE(modeOf(home.filePath(QStringLiteral("existing"))), 0755);
    // Chosen again: the existing folder is used as it is.
    QCOMPARE(settingsLocationFor(ProgramCopy::Installed, scratch.path(), config, ::geteuid()).folder, config);
    QCOMPARE(modeOf(config), 0700);
}

void SettingsLocationTest::perUserFolderOnlyWhenTheUsersAlone_data()
{
    // An expected reason is the beginning of the refusal text, so the code may append details to
    // it. An empty reason means that the refusal must be empty as well.
    QTest::addColumn<UserFolder>("standing");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("forAnotherUser"); // judged for judgedUserId instead of the tests' own user
    QTest::newRow("missing: created") << UserFolder::Missing << true << "" << false;
    QTest::newRow("owner-only") << UserFolder::OwnerOnly << true << "" << false;
    QTest::newRow("others may read") << UserFolder::OwnerOnlyGroupReadable << true << "" << false;
    // This folder has mode 0770 and the next one 0707, so the write bit of the group and that of
    // others are each tested without the other.
    QTest::newRow("group may write") << UserFolder::GroupWritable << false << "a folder that others can write" << false;
    QTest::newRow("anyone may write") << UserFolder::OtherWritable << false << "a folder that others can write"
                                      << false;
    QTest::newRow("another user's folder") << UserFolder::OfAnotherUser << false << "a folder of another user" << false;
    QTest::newRow("link to an owner-only folder of the user") << UserFolder::LinkToOwnFolder << true << "" << false;
    QTest::newRow("link to another user's folder")
        << UserFolder::LinkToAnotherUsersFolder << false << "a folder of another user" << false;
    QTest::newRow("link to a folder that others can write")
        << UserFolder::LinkToFolderOthersCanWrite << false << "a folder that others can write" << false;
    QTest::newRow("missing, in a configuration folder shared with others: not even created")
        << UserFolder::MissingInsideSharedFolder << false << "a folder above it that others can write" << false;
    QTest::newRow("owner-only, in a shared configuration folder: others could move it away")
        << UserFolder::InsideSharedFolder << false << "a folder above it that others can write" << false;
    QTest::newRow("missing, in a sticky shared folder like /tmp")
        << UserFolder::MissingInsideStickyFolder << true << "" << false;
    // Runs only with the tests started as root, where the judged user has uid 0 and root's folder
    // is their own. The later row with the same folder judges it for uid 4242 and expects a
    // refusal.
    QTest::newRow("root's folder, for root") << UserFolder::OfRoot << true << "" << false;
    QTest::newRow("inside a folder of another user")
        << UserFolder::InsideAnotherUsersFolder << false << "a folder above it that belongs to another user" << false;
    QTest::newRow("link into a folder others can write: the target's parents count")
        << UserFolder::LinkIntoSharedFolder << false << "a folder above it that others can write" << false;

    // Judged for a user who is not root: root's folders above theirs are
    // fine, a folder of root's is not theirs.
    QTest::newRow("other user: owner-only, below root's folders") << UserFolder::OwnerOnly << true << "" << true;
    QTest::newRow("other user: link to their own folder") << UserFolder::LinkToOwnFolder << true << "" << true;
    QTest::newRow("other user: root's folder") << UserFolder::OfRoot << false << "a folder of another user" << true;
    QTest::newRow("other user: group may write")
        << UserFolder::GroupWritable << false << "a folder that others can write" << true;
    // The parent belongs to nobody, neither to the judged user nor to root. With root as its owner
    // it would be accepted, as the scratch folder above it is.
    QTest::newRow("other user: inside a folder of a third user")
        << UserFolder::InsideAnotherUsersFolder << false << "a folder above it that belongs to another user" << true;
    QTest::newRow("other user: link into a folder others can write")
        << UserFolder::LinkIntoSharedFolder << false << "a folder above it that others can write" << true;
    QTest::newRow("other user: link to a folder of root's")
        << UserFolder::LinkToAnotherUsersFolder << false << "a folder of another user" << true;
    QTest::newRow("reached through a link in a folder anybody can write: others could point it elsewhere")
        << UserFolder::ReachedThroughSharedFolder << false << "a folder above it that others can write" << false;
    QTest::newRow("reached through another user's link in a sticky folder: its owner could point it elsewhere")
        << UserFolder::ThroughAnotherUsersLinkInStickyFolder << false
        << "a link on its path that belongs to another user" << false;
}

// Builds the folder the row describes, has it judged for the chosen user and checks the answer
// together with what is left on disk. Apart from the property named by the row, the folders belong
// to the judged user and shut others out, so a refusal can be traced to that one property.
void SettingsLocationTest::perUserFolderOnlyWhenTheUsersAlone()
{
    QFETCH(UserFolder, standing);
    QFETCH(bool, usable);
    QFETCH(QString, reason);
    QFETCH(bool, forAnotherUser);
    // These rows create folders or links for a uid other than the one running the tests, which
    // takes root. The row with root's own folder also needs the tests to run as root, so that "for
    // root" holds.
    const bool needsSecondUser = forAnotherUser || standing == UserFolder::OfAnotherUser
        || standing == UserFolder::LinkToAnotherUsersFolder || standing == UserFolder::OfRoot
        || standing == UserFolder::InsideAnotherUsersFolder
        || standing == UserFolder::ThroughAnotherUsersLinkInStickyFolder;
    // Skips the current row alone: the rows that need one user still run without root.
    if (needsSecondUser && ::geteuid() != 0)
        QSKIP("giving a folder to another user needs root");

    QTemporaryDir scratch;
    // The user the folders are judged for; the scratch folder and those above
    // it are root's.
    const uid_t me = forAnotherUser ? judgedUserId : ::geteuid();
    // Another user than the one judged for: root for another user, else nobody.
    const uid_t someoneElse = forAnotherUser ? 0 : nobodyId;
    const QString configHome = scratch.filePath(QStringLiteral("config"));
    // Not const, because the two cases with a link on the way replace it by a path through that
    // link.
    QString config = configHome + QStringLiteral("/skirmish");
    const QString elsewhere = scratch.filePath(QStringLiteral("elsewhere"));
    QVERIFY(makeFolder(configHome, 0700, me));
    switch (standing) {
    case UserFolder::Missing:
        break;
    case UserFolder::OwnerOnly:
        QVERIFY(makeFolder(config, 0700, me));
        break;
    case UserFolder::OwnerOnlyGroupReadable:
        QVERIFY(makeFolder(config, 0755, me));
        break;
    case UserFolder::GroupWritable:
        QVERIFY(makeFolder(config, 0770, me));
        break;
    case UserFolder::OtherWritable:
        QVERIFY(makeFolder(config, 0707, me));
        break;
    case UserFolder::OfAnotherUser:
        QVERIFY(makeFolder(config, 0700, otherUserId));
        break;
    case UserFolder::OfRoot:
        QVERIFY(makeFolder(config, 0700, 0));
        break;
    case UserFolder::InsideAnotherUsersFolder:
        // Only the parent changes hands: its mode stays 0700 and the folder inside still goes to
        // the judged user. The refusal must therefore name a folder above, not the folder itself.
        QVERIFY(::chown(QFile::encodeName(configHome).constData(), nobodyId, nobodyId) == 0);
        QVERIFY(makeFolder(config, 0700, me));
        break;
    case UserFolder::LinkIntoSharedFolder: {
        // The shared folder belongs to the judged user, so the write permission for others is what
        // gets refused, not the owner. The target inside is 0700 and would pass if its own parents
        // were not examined.
        QVERIFY(makeFolder(elsewhere, 0777, me));
        const QString target = elsewhere + QStringLiteral("/skirmish");
        QVERIFY(makeFolder(target, 0700, me));
        QVERIFY(QFile::link(target, config));
        break;
    }
    case UserFolder::LinkToOwnFolder:
    case UserFolder::LinkToAnotherUsersFolder:
    case UserFolder::LinkToFolderOthersCanWrite:
        // One call covers three cases, each changing at most one property: mode 0777 for the
        // folder others can write, a foreign owner for the other user's folder, and 0700 with the
        // judged user as owner for the link that is accepted.
        QVERIFY(makeFolder(elsewhere, standing == UserFolder::LinkToFolderOthersCanWrite ? 0777 : 0700,
                           standing == UserFolder::LinkToAnotherUsersFolder ? someoneElse : me));
        QVERIFY(QFile::link(elsewhere, config));
        break;
    case UserFolder::MissingInsideSharedFolder:
    case UserFolder::InsideSharedFolder:
    case UserFolder::MissingInsideStickyFolder:
        // Changes the mode of the existing parent and leaves its owner alone. With 01777 the
        // missing folder may be created, with 0777 it may not.
        QVERIFY(::chmod(QFile::encodeName(configHome).constData(),
                        standing == UserFolder::MissingInsideStickyFolder ? 01777 : 0777)
                == 0);
        // The two cases with a missing folder leave it out, so the code under test has to decide
        // whether to create it.
        if (standing == UserFolder::InsideSharedFolder)
            QVERIFY(makeFolder(config, 0700, me));
        break;
    case UserFolder::ReachedThroughSharedFolder:
    case UserFolder::ThroughAnotherUsersLinkInStickyFolder: {
        // The folder the link reaches is the user's alone; the way to it is not.
        QVERIFY(makeFolder(configHome + QStringLiteral("/skirmish"), 0700, me));
        const bool sticky = standing == UserFolder::ThroughAnotherUsersLinkInStickyFolder;
        const QString shared = scratch.filePath(QStringLiteral("shared"));
        // Belongs to the judged user in both cases, so its owner is no ground for a refusal.
        QVERIFY(makeFolder(shared, sticky ? 01777 : 0777, me));
        const QString link = shared + QStringLiteral("/config");
        QVERIFY(QFile::link(configHome, link));
        if (sticky)
            QCOMPARE(::lchown(QFile::encodeName(link).constData(), otherUserId, otherUserId), 0);
        // Leads to the same folder as before, but by way of "shared/config". Asked for by its
        // direct path, that folder would be accepted, so the refusal has to come from examining
        // the path as given.
        config = link + QStringLiteral("/skirmish");
        break;
    }
    }
    // Taken after the setup and before the call, to show that a refusal neither creates nor
    // removes the folder. For the folder missing inside a shared one it is false and has to stay
    // false.
    const bool existedBefore = QFileInfo::exists(config);

    const QString program = scratch.filePath(QStringLiteral("bin"));
    QVERIFY(makeFolder(program, 0755, ::geteuid()));
    // The user is passed in, so a root process can have the folders judged for uid 4242 without
    // changing its own identity.
    const SettingsLocation location = settingsLocationFor(ProgramCopy::Installed, program, config, me);
    // The path comes back as it was given, even when it is refused or is a link: the target is not
    // put in its place.
    QCOMPARE(location.folder, config);
    QVERIFY(location.perUser);
    QCOMPARE(location.usable(), usable);
    QVERIFY2(reason.isEmpty() ? location.refusal.isEmpty() : location.refusal.startsWith(reason),
             qPrintable(location.refusal));
    // An accepted folder must exist as a directory afterwards, which for the missing ones means
    // that the call created it.
    if (!usable)
        QCOMPARE(QFileInfo::exists(config), existedBefore);
    else
        QVERIFY(QFileInfo(config).isDir());
}

// Obtains one refused location and passes it through both ways of telling the user. A usable
// location, with an empty refusal, goes the same way and must produce neither a debug line nor a
// notice.
void SettingsLocationTest::unusedFolderIsReportedOnDebugAndDesktop()
{
    QTemporaryDir scratch;
    const QString config = scratch.filePath(QStringLiteral("skirmish"));
    QVERIFY(makeFolder(config, 0777, ::geteuid()));
    const SettingsLocation location = settingsLocationFor(ProgramCopy::Installed, scratch.path(), config, ::geteuid());
    QVERIFY(!location.usable());

    DebugCapture capture(false);
    reportUnusedSettingsFolder(location);
    reportUnusedSettingsFolder(SettingsLocation{config, true, QString()}); // a usable one says nothing
    // Two reports were made, so a count of one proves that the usable location stayed silent.
    QCOMPARE(capture.lines().size(), 1);
    QVERIFY2(capture.lines().first().startsWith(
                 QStringLiteral(
                     "Settings folder not used, values stay in memory only: \"%1\" a folder that others can write")
                     .arg(config)),
             qPrintable(capture.lines().first()));
    const std::optional<DesktopNotification> notice = unusedSettingsFolderNotice(location);
    // A failed QVERIFY returns from the test, so the notice is not dereferenced below when there
    // is none.
    QVERIFY(notice);
    QCOMPARE(notice->kind, NotificationKind::SettingsNotSaved);
    QCOMPARE(notice->summary, QStringLiteral("Settings are not saved"));
    QVERIFY2(notice->body.contains(config) && notice->body.contains(QLatin1String("a folder that others can write")),
             qPrintable(notice->body));
    QVERIFY(!unusedSettingsFolderNotice(SettingsLocation{config, true, QString()}));
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(SettingsLocationTest)
#include "tst_settingslocation.moc"
