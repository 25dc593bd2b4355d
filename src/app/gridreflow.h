// SPDX-License-Identifier: MIT
#pragma once

// The room the command-button grid is laid out in, all in pixels, as it is
// after a resize of the window: read from the new size, never from where the
// buttons stood before.
struct GridRoom
{
    int width = 0;          // the width the grid may take without scrolling sideways
    int height = 0;         // the height it may take without scrolling down
    int scrollBarWidth = 0; // what a vertical scroll bar takes from width
    int cellWidth = 0;      // the least width of the widest button
    int cellHeight = 0;     // the least height of the tallest button
    int horizontalSpacing = 0;
    int verticalSpacing = 0;
    int buttons = 0;
};

// The number of columns to lay the buttons out in, row by row: as many as fit
// side by side in the room's width (less a vertical scroll bar's when the rows
// are taller than the room), at least one, at most one per button. 0 when
// there are no buttons. Constant time: the grid is laid out in time linear in
// the number of buttons, whatever the number of resizes before.
int gridColumns(const GridRoom &room);
