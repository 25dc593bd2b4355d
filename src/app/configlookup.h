// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// Files that an administrator provides for every user, found the way the XDG
// base directory rules find configuration: the user's own folder first, then
// each folder of $XDG_CONFIG_DIRS in its order.

// The folders of $XDG_CONFIG_DIRS (its value given), in order of preference;
// "/etc/xdg" when it is unset or empty. Relative entries are ignored, as the
// rules ask.
QStringList systemConfigFolders(const QString &xdgConfigDirs);

// A file in a system folder is used when it is a regular file (a link is
// judged by what it reaches) that neither its group nor others can write,
// in a folder that neither its group nor others can write, and both belong
// to root or to user. Anyone else could put their own commands or their own
// certificate authorities in front of every user.
bool isTrustedSystemFile(const QString &path, uid_t user);

// "<folder>/skirmish/<name>" in the first of systemFolders where
// isTrustedSystemFile takes it; empty when none does.
QString trustedSystemFile(const QStringList &systemFolders, const QString &name, uid_t user);
