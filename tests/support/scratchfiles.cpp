// SPDX-License-Identifier: MIT
#include "support/scratchfiles.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

// Makes test folders and files through chains of && that stop at the first failing step. chown is
// skipped when the owner is already the effective user, so default calls need no root.
bool giveTo(const QByteArray &path, uid_t owner)
{
    return owner == ::geteuid() || ::chown(path.constData(), owner, gid_t(owner)) == 0;
}

} // namespace

bool makeFolder(const QString &path, mode_t mode, uid_t owner)
{
    const QByteArray native = QFile::encodeName(path);
    // chmod sets the mode whatever the umask is; folders that mkpath adds above keep their default
    // mode.
    return QDir().mkpath(path) && ::chmod(native.constData(), mode) == 0 && giveTo(native, owner);
}

bool writeFile(const QString &path, const QByteArray &content, std::optional<mode_t> mode, uid_t owner)
{
    const QByteArray native = QFile::encodeName(path);
    QFile file(path);
    // Without the flush a write error could stay hidden in QFile's buffer.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
        && file.flush() && (!mode || ::chmod(native.constData(), *mode) == 0) && giveTo(native, owner);
}
