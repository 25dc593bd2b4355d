#pragma once

#include <QLoggingCategory>

// Every diagnostic line of the client goes to this category ("skirmish"), so
// QT_LOGGING_RULES can silence it ("skirmish.debug=false") or keep it.
Q_DECLARE_LOGGING_CATEGORY(lcSkirmish)
