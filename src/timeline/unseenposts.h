// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The new posts a person has not seen yet: those that arrived while the
// timeline was scrolled up from its end, or while the window was not the
// active one. Seeing the end of the list in the active window clears them.
class UnseenPosts
{
public:
    // count posts were appended; seen: the end of the list shows (or is
    // followed) in the active window.
    void arrived(int count, bool seen);
    // The view or the window changed; seen as for arrived().
    void viewed(bool seen);
    // The list was emptied: nothing in it is left to see.
    void clear() { unseen = 0; }
    int count() const { return unseen; }

private:
    int unseen = 0;
};

// The window's title with the count, which task bars, window lists and
// screen readers show as the window's name: "skirmish (3)"; the title alone
// for none.
QString titleWithUnseen(const QString &title, int unseen);
