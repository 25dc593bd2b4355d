// SPDX-License-Identifier: MIT
#include "timeline/unseenposts.h"

void UnseenPosts::arrived(int count, bool seen)
{
    // Arrivals that are seen clear the earlier ones too: 3 unseen, then 2 seen, leaves 0.
    if (seen)
        unseen = 0;
    else if (count > 0)
        unseen += count;
}

void UnseenPosts::viewed(bool seen)
{
    // Scrolling away leaves the count as it is; only arrived() raises it.
    if (seen)
        unseen = 0;
}

QString titleWithUnseen(const QString &title, int unseen)
{
    if (unseen <= 0)
        return title;
    return QStringLiteral("%1 (%2)").arg(title).arg(unseen);
}
