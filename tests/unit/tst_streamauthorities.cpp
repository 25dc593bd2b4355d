// SPDX-License-Identifier: MIT
// The authorities of "veri.cer": read once per change of the file, only from a
// regular file, never above 1 MiB.
#include "stream/streamauthorities.h"

#include "support/scratchfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// What stands at the path when the authorities are loaded. The last three are regular files that
// differ in size, around and far above the limit.
enum class Kind { Missing, Fifo, Directory, ZeroDevice, ExactlyOneMiB, OneByteMore, HundredMegabytes };

} // namespace

// The tests put real certificates on disk, load them through StreamAuthorities and compare the
// resulting list with what Qt parses from the same bytes. They share the scratch folder and the
// two certificates made at the start, so each test uses file names of its own.
class TestStreamAuthorities : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot before the others, and when it fails none of them runs. They can
    // therefore rely on both certificates being there.
    void initTestCase();
    void readOncePerChange();
    void sameSizeRewriteWithinTheSameSecondIsReadAgain();
    void anotherFileFromTheLookupIsTrusted();
    void whatIsRead_data();
    void whatIsRead();

private:
    QByteArray makeAuthority(const QString &name);

    QTemporaryDir scratch;
    QByteArray firstPem;
    QByteArray secondPem;
};

// Has the openssl command create a self-signed certificate and returns its PEM text, or nothing
// when the command is missing, fails or takes more than a minute. Each call makes a new key, so
// two calls with the same name give different certificates. The files land in the scratch folder
// because it is the working directory, and -nodes leaves the key unencrypted so that no passphrase
// is asked for.
QByteArray TestStreamAuthorities::makeAuthority(const QString &name)
{
    QProcess openssl;
    openssl.setWorkingDirectory(scratch.path());
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                   name + QStringLiteral(".pem"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                   QStringLiteral("-days"), QStringLiteral("2")});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return QByteArray();
    QFile pem(scratch.filePath(name + QStringLiteral(".pem")));
    return pem.open(QIODevice::ReadOnly) ? pem.readAll() : QByteArray();
}

void TestStreamAuthorities::initTestCase()
{
    QVERIFY(scratch.isValid());
    firstPem = makeAuthority(QStringLiteral("first"));
    secondPem = makeAuthority(QStringLiteral("second"));
    QVERIFY(!firstPem.isEmpty());
    QVERIFY(!secondPem.isEmpty());
}

void TestStreamAuthorities::sameSizeRewriteWithinTheSameSecondIsReadAgain()
{
    // Another authority whose PEM text has the same size as the first one's
    // (an ECDSA signature varies by a byte or two, so try a few).
    QByteArray sameSizePem;
    // The names "frst0" to "frst9" are as long as "first", so the subject takes the same space and
    // only the signature changes the size. The remainder keeps the number to one digit, and later
    // rounds overwrite the files of earlier ones.
    for (int attempt = 0; attempt < 30 && sameSizePem.size() != firstPem.size(); ++attempt)
        sameSizePem = makeAuthority(QStringLiteral("frst%1").arg(attempt % 10));
    if (sameSizePem.size() != firstPem.size())
        QSKIP("no certificate of the same size came out of openssl");
    // Equal texts would make the last comparison pass without the file having been read again.
    QVERIFY(sameSizePem != firstPem);

    const QString path = scratch.filePath(QStringLiteral("same-second.cer"));
    QVERIFY(writeFile(path, firstPem));
    StreamAuthorities authorities(path);
    QCOMPARE(authorities.load(), StreamAuthorities::State::Ready);
    QCOMPARE(authorities.configuration().caCertificates(), QSslCertificate::fromData(firstPem));

    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    {
        // The inner block closes the file before the times are set. Bytes flushed later would give
        // the file a new modification time and undo the setup.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite)); // in place: the same inode
        QCOMPARE(file.write(sameSizePem), qint64(sameSizePem.size()));
    }
    // Within the same second as the opening: only the nanoseconds differ.
    struct timespec modified = before.st_mtim;
    // Moves the time by one nanosecond without leaving the second: 500 becomes 499, and 0 becomes
    // 1 because a negative value is not allowed.
    modified.tv_nsec = modified.tv_nsec > 0 ? modified.tv_nsec - 1 : 1;
    const struct timespec times[2] = {before.st_atim, modified};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    // Confirms the setup: inode, size and whole seconds are as before. A comparison of those three
    // alone would take the file for unchanged and keep the old certificate.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

    QCOMPARE(authorities.load(), StreamAuthorities::State::Ready);
    QCOMPARE(authorities.configuration().caCertificates(), QSslCertificate::fromData(sameSizePem));
}

// Takes one object through the life of its file: first read, unchanged stamp, new stamp, replaced
// file, removed file. The steps build on each other, since every load is judged against what the
// previous one remembered.
void TestStreamAuthorities::readOncePerChange()
{
    const QString path = scratch.filePath(QStringLiteral("veri.cer"));
    QVERIFY(writeFile(path, firstPem));
    StreamAuthorities authorities(path);
    QCOMPARE(authorities.load(), StreamAuthorities::State::Ready);
    const QList<QSslCertificate> first = QSslCertificate::fromData(firstPem);
    QCOMPARE(authorities.configuration().caCertificates(), first);

    // The same file, same size, same modification time: not read again, so
    // bytes changed behind the client's back do not count.
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite)); // in place: the same inode
        // Bytes without any certificate: if the file were read again, the state would no longer be
        // Ready and the list would be empty.
        QCOMPARE(file.write(QByteArray(firstPem.size(), 'x')), qint64(firstPem.size()));
    }
    // Puts the modification time back to the nanosecond. The status change time moves on with the
    // write and with this call and cannot be set back this way, so the check for a change must not
    // depend on it.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(authorities.load(), StreamAuthorities::State::Ready);
        QCOMPARE(authorities.configuration().caCertificates(), first);
    }

    // A new modification time is a change: read again, and now nothing is in it.
    const struct timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), later, 0), 0);
    QCOMPARE(authorities.load(), StreamAuthorities::State::NoCertificate);
    // The earlier certificates must be dropped, not kept as a fallback, when the changed file
    // holds none.
    QVERIFY(authorities.configuration().caCertificates().isEmpty());

    // Another file under the name: both of its authorities, and only they.
    const QString replacement = scratch.filePath(QStringLiteral("replacement"));
    // Written under another name and then renamed, so the path leads to a different file instead
    // of new content in the old one. The second certificate comes first, and the list compared
    // below keeps that order.
    QVERIFY(writeFile(replacement, secondPem + firstPem));
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::rename(replacement, path));
    QCOMPARE(authorities.load(), StreamAuthorities::State::Ready);
    QCOMPARE(authorities.configuration().caCertificates(), QSslCertificate::fromData(secondPem) + first);

    // Removed: no authority at all.
    QVERIFY(QFile::remove(path));
    QCOMPARE(authorities.load(), StreamAuthorities::State::NoCertificate);
}

// The lookup of "veri.cer" may name another file within one run (one put in
// the working directory, or the settings folder's): the stream then trusts
// the authorities of that file, not those of the one it read before.
void TestStreamAuthorities::anotherFileFromTheLookupIsTrusted()
{
    const QString first = scratch.filePath(QStringLiteral("first/veri.cer"));
    const QString second = scratch.filePath(QStringLiteral("second/veri.cer"));
    QVERIFY(QDir(scratch.path()).mkpath(QStringLiteral("first")));
    QVERIFY(QDir(scratch.path()).mkpath(QStringLiteral("second")));
    QVERIFY(writeFile(first, firstPem));
    QVERIFY(writeFile(second, secondPem));
    // Loading and reading the configuration are separate calls with the same path, so what was
    // loaded has to outlive the first call.
    QCOMPARE(veriCerAuthorities(first).load(), StreamAuthorities::State::Ready);
    QCOMPARE(veriCerAuthorities(first).configuration().caCertificates(), QSslCertificate::fromData(firstPem));
    QCOMPARE(veriCerAuthorities(second).load(), StreamAuthorities::State::Ready);
    QCOMPARE(veriCerAuthorities(second).configuration().caCertificates(), QSslCertificate::fromData(secondPem));
    // Going back to the first path must bring back its certificate, not leave the one of the
    // second in effect.
    QCOMPARE(veriCerAuthorities(first).load(), StreamAuthorities::State::Ready);
    QCOMPARE(veriCerAuthorities(first).configuration().caCertificates(), QSslCertificate::fromData(firstPem));
}

void TestStreamAuthorities::whatIsRead_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<StreamAuthorities::State>("state");
    QTest::newRow("missing") << Kind::Missing << StreamAuthorities::State::NoCertificate;
    // Opening a FIFO for reading normally blocks until a writer appears. There is none here, so a
    // plain open would hang the test.
    QTest::newRow("FIFO: not waited on") << Kind::Fifo << StreamAuthorities::State::NoCertificate;
    QTest::newRow("directory") << Kind::Directory << StreamAuthorities::State::NoCertificate;
    QTest::newRow("endless device: not read") << Kind::ZeroDevice << StreamAuthorities::State::NoCertificate;
    QTest::newRow("exactly 1 MiB") << Kind::ExactlyOneMiB << StreamAuthorities::State::Ready;
    QTest::newRow("1 MiB and one byte") << Kind::OneByteMore << StreamAuthorities::State::TooLarge;
    QTest::newRow("100 MB") << Kind::HundredMegabytes << StreamAuthorities::State::TooLarge;
}

// Puts one kind of object at the path, then loads it once with a new object so that nothing
// remembered from an earlier row plays a part.
void TestStreamAuthorities::whatIsRead()
{
    QFETCH(Kind, kind);
    QFETCH(StreamAuthorities::State, state);
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("veri.cer"));
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case Kind::Missing:
        break;
    case Kind::Fifo:
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        break;
    case Kind::Directory:
        QVERIFY(QDir().mkdir(path));
        break;
    case Kind::ZeroDevice:
        // A node with the zero device's numbers, in this scratch folder only.
        if (::geteuid() != 0 || ::mknod(native.constData(), S_IFCHR | 0600, makedev(1, 5)) != 0)
            QSKIP("creating a device node needs root");
        break;
    case Kind::ExactlyOneMiB:
    case Kind::OneByteMore:
    case Kind::HundredMegabytes: {
        const qint64 size = kind == Kind::ExactlyOneMiB ? StreamAuthorities::maxFileSize
            : kind == Kind::OneByteMore                 ? StreamAuthorities::maxFileSize + 1
                                                        : 100000000;
        QByteArray content;
        // Adds whole certificates while they fit below the limit. With 600 bytes each and a limit
        // of 1048576, that is 1747 copies or 1048200 bytes, and the last 376 bytes are filled by
        // the resize. The files above the limit thus hold valid certificates as well, so their
        // size is the reason for the refusal.
        while (content.size() + firstPem.size() <= qMin(size, StreamAuthorities::maxFileSize))
            content += firstPem;
        QVERIFY(writeFile(path, content));
        QVERIFY(QFile::resize(path, size)); // the rest reads as zero bytes
        QCOMPARE(QFileInfo(path).size(), size);
        break;
    }
    }
    StreamAuthorities authorities(path);
    QCOMPARE(authorities.load(), state);
    // Certificates are present exactly when the state is Ready, so a file that is too large must
    // not leave a part of its content in the configuration.
    QCOMPARE(authorities.configuration().caCertificates().isEmpty(), state != StreamAuthorities::State::Ready);
}

QTEST_GUILESS_MAIN(TestStreamAuthorities)
#include "tst_streamauthorities.moc"
