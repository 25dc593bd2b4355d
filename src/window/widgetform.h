// SPDX-License-Identifier: MIT
#pragma once

#include "ui_widget.h"

// The form built from widget.ui: one pointer per widget and layout of the window.
class WidgetForm : public Ui_Widget
{
};
