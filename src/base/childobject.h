// SPDX-License-Identifier: MIT
#pragma once

#include <QLatin1String>
#include <QObject>

// State attached to a Qt object. Whatever the client keeps about one Qt object
// beyond what the object itself holds lives in a helper object of its own: a
// direct child of the object it serves, with a fixed object name, made on
// first use by the helper's static `of(owner)` through findOrMakeChild()
// below. It lives and dies with its owner, so a new owner (a new stream reply,
// a new window) starts with fresh state, and nothing is kept in dynamic
// properties or globals. The helpers:
//   StreamReadPacer::of(reply)          the stream reply's paced reads (stream/streamreadpacer.h)
//   StreamSession::of(window)           the window's stream beyond its reply: line buffer, supervisor,
//                                       sleep watch, notices told once (stream/streamsession.h)
//   TimelineList::of(list)              the timeline list's measured items (window/timeline/timelinelist.h)
//   StoredTokenRefusal::of(manager)     the stored pair's refusal told, clock or token (net/tokenrefusal.h)
//   TlsFaultNotices::of(network)        the TLS faults the user has been told of (net/tlsfaults.h)
//   sizeMemoryOf(window)                the window's size to save (app/windowsizememory.h, window/widget.cpp)
//   UnsentPosts::of(window)             the posts kept to be sent again and the ones on their way
//                                       (app/unsentposts.h)
// The one exception is the OAuth library, which uses nothing of ours: the
// marks it sets on its replies are dynamic properties, declared with their
// names in oauth/kqoauthmanager.h.

// The direct child of `parent` called `name` of type T; when there is none,
// the one that `make` creates (as a child of `parent`) gets the name.
template <typename T, typename Make>
T *findOrMakeChild(QObject *parent, const char *name, Make make)
{
    if (T *found = parent->findChild<T *>(QLatin1String(name), Qt::FindDirectChildrenOnly))
        return found;
    T *made = make();
    made->setObjectName(QLatin1String(name));
    return made;
}
