// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>
#include <unistd.h>

// Folders and files that tests make in scratch folders of their own. Each
// returns false when a step fails, for the test to check.

// Makes the folder (and any missing above it) and gives it mode; a folder of
// another owner is then given to that user and the group of the same number
// (which needs root).
bool makeFolder(const QString &path, mode_t mode = 0755, uid_t owner = ::geteuid());

// Writes content to the file at path, made or emptied first; then gives it
// mode when one is named, and another owner as makeFolder does.
bool writeFile(const QString &path, const QByteArray &content, std::optional<mode_t> mode = std::nullopt,
               uid_t owner = ::geteuid());
