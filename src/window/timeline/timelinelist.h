// SPDX-License-Identifier: MIT
#pragma once

#include "timeline/unseenposts.h"

#include <QObject>
#include <QStringList>

class QListWidget;

// Keeps the timeline list cheap to grow. A QListView with items of different
// heights lays out every item again after each insertion and each scroll, and
// measuring an item's text is the costly part of that. So every item appended
// here carries its size, measured once by the list's own delegate with the
// list's own options, and a scroll to the bottom waits for the event loop, so
// that all the reads handled in one pass cost one layout.
//
// The list follows new items only while its view is at the bottom: a user who
// scrolled up to read keeps the place; back at the bottom (scrolled, or End),
// the list follows again.
//
// Posts that arrive while the list is scrolled up, or while the window is not
// active, are counted in the window's title ("skirmish (3)") until the end of
// the list shows in the active window.
//
// The keeper lives as a child of its list and is made on first use (the
// pattern of base/childobject.h).
class TimelineList : public QObject
{
    Q_OBJECT

public:
    static TimelineList *of(QListWidget *list);

    // Appends the texts in order, each item with its measured size.
    void append(const QStringList &texts);
    // Scrolls the list to its bottom once control is back in the event loop,
    // when its view was at the bottom before the items appended since the
    // last scroll (or is now); requests made before then share that one scroll.
    void scrollToBottomSoon();
    // The view shows the list's end.
    bool atBottom() const;
    bool scrollPending() const { return pending; }
    // The posts counted in the window's title.
    int unseenCount() const { return unseen.count(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TimelineList(QListWidget *list);
    void measure(int first, int last);
    void remeasure();
    void scrollNow();
    void viewChanged();
    void showUnseen();

    QListWidget *list;
    bool pending = false;
    bool follow = false; // the view was at the bottom before the latest items
    UnseenPosts unseen;
    int titleCount = 0; // the count the title shows
    QString plainTitle; // the title without it
    QString plainName;  // the window's accessible name without it
};
