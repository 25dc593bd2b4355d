// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <sys/types.h>

// The one rule for every folder and file the client trusts, the rule OpenSSH
// applies to its own: the folder is the user's (for a file an administrator
// provides, the user's or root's) and writable by nobody else; every folder
// above it belongs to the user or root and is writable by nobody else unless
// it is sticky (as /tmp is); every link on the way belongs to the user or
// root. Nobody else can then put something of theirs at the path, or point
// the path elsewhere: what the rule takes stays the user's (or root's) until
// they change it themselves.

// What the rule found at a path.
struct OwnershipVerdict
{
    // Why the path may not be used; empty when the rule takes it.
    QString refusal;
    // Something stands at the path (a file's name, a link included).
    bool exists = false;
    // The path with every link followed: no link on it. What the client reads
    // and writes; for a missing file, where it is made.
    QString reached;
    dev_t device = 0;
    ino_t inode = 0;

    bool taken() const { return refusal.isEmpty() && exists; }
};

// A folder of the user's own (the settings folder, the one-copy guard's):
// a folder of user that nobody else can write, under the rule.
OwnershipVerdict judgeUsersFolder(const QString &folder, uid_t user);

// A missing folder of the user's own is made, with its missing parents, each
// readable and writable by the user only, unless the nearest folder that
// exists may not stand above it; then judged as judgeUsersFolder does.
OwnershipVerdict makeUsersFolder(const QString &folder, uid_t user);

// A file the user keeps in a folder of their own (a settings file, their
// key.txt or veri.cer): the folder passes judgeUsersFolder, and at the name
// stands nothing (it is made there), a regular file of user, or a link to a
// regular file of user in a folder that passes judgeUsersFolder too. Anything
// else (another user's file, a device, a FIFO, a socket, a folder, a link to
// anything else, a link to a link) is refused: reading it could hold the
// client up for ever, writing it would replace it.
OwnershipVerdict judgeUsersFile(const QString &path, uid_t user);

// A file an administrator provides for every user, or one found in the
// working directory: a regular file of user or root that nobody else can
// write, in a folder of user or root that nobody else can write, under the
// rule. A path where nothing stands is no refusal (exists is false).
OwnershipVerdict judgeProvidedFile(const QString &path, uid_t user);

// Opens a path that judgement reached (it holds no link) without following
// any link, so what is opened is what was judged; -1 with errno otherwise.
int openReached(const QString &reached, int flags, mode_t mode = 0);
