// SPDX-License-Identifier: MIT
#include "window/timeline/timelinelist.h"

#include "base/childobject.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QListWidget>
#include <QScrollBar>
#include <QTimer>

TimelineList *TimelineList::of(QListWidget *list)
{
    return findOrMakeChild<TimelineList>(list, "timelineListKeeper", [list] { return new TimelineList(list); });
}

TimelineList::TimelineList(QListWidget *list) : QObject(list), list(list)
{
    list->installEventFilter(this);
    list->window()->installEventFilter(this);
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, &TimelineList::viewChanged);
    connect(list->model(), &QAbstractItemModel::modelReset, this, [this] {
        unseen.clear();
        showUnseen();
    });
}

void TimelineList::append(const QStringList &texts)
{
    if (texts.isEmpty())
        return;
    if (atBottom())
        follow = true;
    const int first = list->count();
    list->addItems(texts);
    measure(first, list->count() - 1);
    unseen.arrived(int(texts.size()), follow && list->window()->isActiveWindow());
    showUnseen();
}

void TimelineList::viewChanged()
{
    unseen.viewed(atBottom() && list->window()->isActiveWindow());
    showUnseen();
}

void TimelineList::showUnseen()
{
    if (unseen.count() == titleCount)
        return;
    QWidget *window = list->window();
    if (titleCount == 0) {
        plainTitle = window->windowTitle();
        plainName = window->accessibleName();
    }
    titleCount = unseen.count();
    window->setWindowTitle(titleWithUnseen(plainTitle, titleCount));
    // A screen reader reads the window's accessible name, where it has one,
    // in place of its title.
    if (!plainName.isEmpty())
        window->setAccessibleName(titleWithUnseen(plainName, titleCount));
}

// sizeHintForIndex asks the list's delegate with the options the list itself
// lays out and paints with, so the stored size is the one the list would
// measure on every layout. With word wrap on, the size would depend on the
// list's width, so the list keeps measuring by itself then.
void TimelineList::measure(int first, int last)
{
    const bool wraps = list->wordWrap();
    for (int row = first; row <= last; ++row) {
        QListWidgetItem *item = list->item(row);
        if (item->data(Qt::SizeHintRole).isValid())
            item->setData(Qt::SizeHintRole, QVariant());
        if (!wraps)
            item->setSizeHint(list->sizeHintForIndex(list->indexFromItem(item)));
    }
}

// A stored size is only right for the font and style it was measured with.
void TimelineList::remeasure()
{
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->data(Qt::SizeHintRole).isValid())
            measure(row, row);
    }
}

bool TimelineList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == list && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        remeasure();
    else if (watched == list->window() && event->type() == QEvent::WindowActivate)
        viewChanged();
    return QObject::eventFilter(watched, event);
}

bool TimelineList::atBottom() const
{
    const QScrollBar *bar = list->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void TimelineList::scrollToBottomSoon()
{
    if (pending || !(follow || atBottom()))
        return;
    pending = true;
    QTimer::singleShot(0, this, &TimelineList::scrollNow);
}

void TimelineList::scrollNow()
{
    pending = false;
    follow = false;
    list->scrollToBottom();
}
