// SPDX-License-Identifier: MIT
#include "app/windowsizememory.h"

void WindowSizeMemory::started(const QSize &shown)
{
    running = true;
    startSize = shown;
}

bool WindowSizeMemory::saves(const QSize &size)
{
    if (!running)
        return false;
    if (startSize.isValid()) {
        // The platform repeating the start's size is no choice of the user's.
        if (size == startSize)
            return false;
        startSize = QSize();
    }
    return true;
}
