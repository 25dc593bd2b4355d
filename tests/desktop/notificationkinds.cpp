// SPDX-License-Identifier: MIT
// Prints the summary of every kind of notification, one a line, as the table
// of kinds holds it (untranslated): the manual page's check reads it.

#include "base/notificationpolicy.h"

#include <cstdio>

int main()
{
    for (int i = 0; i < notificationKindCount; ++i) {
        const char *summary = notificationKindRows()[i].summary;
        if (*summary != '\0')
            std::printf("%s\n", summary);
    }
    return 0;
}
