// SPDX-License-Identifier: MIT
#pragma once

#include "timeline/timelinemessages.h"

#include <QDateTime>
#include <QList>
#include <QString>

class QTableWidget;

// A post sent from the window moves both own-posts tables up by one row: the
// oldest row drops off the top and the new post takes the last row, its text in
// `texts` and its local sending time ("dd hh:mm:ss") in `times`. Call it once
// the service has accepted the post.
void recordPostedStatus(QTableWidget *texts, QTableWidget *times, const QString &text, const QDateTime &sentAt);

// Puts each text into column 0 of its row, replacing what the cell held.
void writeColumnZero(QTableWidget *table, const QList<TableCell> &cells);
