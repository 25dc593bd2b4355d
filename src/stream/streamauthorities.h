// SPDX-License-Identifier: MIT
#pragma once

#include <QSslConfiguration>
#include <QString>

#include <sys/types.h>

class QNetworkRequest;

// The certificate authorities that the streaming connection trusts: the PEM
// certificates of one file ("veri.cer"). The file is read again only when it
// changed (another file, size or modification time), so every reopening of
// the stream gets the same SSL configuration; and it is read only when it is
// a regular file of at most maxFileSize bytes: a larger one would hold the
// window up for seconds and take hundreds of megabytes at each opening.
class StreamAuthorities
{
public:
    enum class State { Ready, NoCertificate, TooLarge };
    static constexpr qint64 maxFileSize = 1024 * 1024;

    explicit StreamAuthorities(const QString &path);
    QString filePath() const { return path; }

    // Looks at the file and re-reads it if it changed since the last call.
    State load();
    // A default configuration whose authorities are exactly those of the
    // file; meaningful after load() returned Ready.
    QSslConfiguration configuration() const { return sslConfiguration; }

private:
    struct FileIdentity
    {
        QString absolutePath;
        dev_t device = 0;
        ino_t inode = 0;
        qint64 size = -1;
        qint64 modifiedSeconds = 0;
        long modifiedNanoseconds = 0;
        bool operator==(const FileIdentity &other) const;
    };

    QString path;
    FileIdentity loaded;
    State state = State::NoCertificate;
    QSslConfiguration sslConfiguration;
};

// The authorities of "veri.cer" at path, shared by every opening of the
// stream; read afresh when the stream's file moves to another path.
StreamAuthorities &veriCerAuthorities(const QString &path);

// Sets up the stream request (its URL already set) so that it does not take up
// the connection of the stream before it. Qt keeps an idle connection for the
// next request to the same host, and every TLS 1.3 handshake on it leaves its
// session tickets in the connection's TLS context: reopening the stream on one
// connection kept about 9 KB per reopening for as long as the client ran.
void takeFreshStreamConnection(QNetworkRequest &request);
