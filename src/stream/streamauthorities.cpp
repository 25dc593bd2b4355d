// SPDX-License-Identifier: MIT
#include "stream/streamauthorities.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QSslCertificate>

#include <sys/stat.h>

bool StreamAuthorities::FileIdentity::operator==(const FileIdentity &other) const
{
    return absolutePath == other.absolutePath && device == other.device && inode == other.inode && size == other.size
        && modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds;
}

StreamAuthorities::StreamAuthorities(const QString &path) : path(path) {}

StreamAuthorities::State StreamAuthorities::load()
{
    struct stat status;
    // Only a regular file is read: a FIFO would block, a device never end.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        loaded = FileIdentity();
        sslConfiguration = QSslConfiguration();
        return state = State::NoCertificate;
    }
    FileIdentity identity;
    identity.absolutePath = QFileInfo(path).absoluteFilePath();
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = status.st_size;
    identity.modifiedSeconds = status.st_mtim.tv_sec;
    identity.modifiedNanoseconds = status.st_mtim.tv_nsec;
    if (identity == loaded)
        return state;

    loaded = identity;
    sslConfiguration = QSslConfiguration();
    if (identity.size > maxFileSize)
        return state = State::TooLarge;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return state = State::NoCertificate;
    // The file may have grown since it was looked at.
    const QByteArray pem = file.read(maxFileSize + 1);
    if (pem.size() > maxFileSize)
        return state = State::TooLarge;
    const QList<QSslCertificate> authorities = QSslCertificate::fromData(pem, QSsl::Pem);
    if (authorities.isEmpty())
        return state = State::NoCertificate;
    sslConfiguration.setCaCertificates(authorities);
    return state = State::Ready;
}

StreamAuthorities &veriCerAuthorities(const QString &path)
{
    static StreamAuthorities authorities(path);
    if (authorities.filePath() != path)
        authorities = StreamAuthorities(path);
    return authorities;
}

void takeFreshStreamConnection(QNetworkRequest &request)
{
    // A connection is found again by its host and the name its certificate is
    // checked against. Naming the host explicitly or not verifies the same
    // name but files the connection under another key, so two successive
    // streams never share one; the idle one is dropped at once.
    static bool nameTheHost = false;
    nameTheHost = !nameTheHost;
    request.setPeerVerifyName(nameTheHost ? request.url().host() : QString());
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 0);
}
