#pragma once

#include <QLatin1String>
#include <QObject>

// The direct child of `parent` called `name` of type T; when there is none,
// the one that `make` creates (as a child of `parent`) gets the name. For
// helpers that live and die with the object they serve and are made on first use.
template <typename T, typename Make>
T *findOrMakeChild(QObject *parent, const char *name, Make make)
{
    if (T *found = parent->findChild<T *>(QLatin1String(name), Qt::FindDirectChildrenOnly))
        return found;
    T *made = make();
    made->setObjectName(QLatin1String(name));
    return made;
}
