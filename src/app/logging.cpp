#include "app/logging.h"

Q_LOGGING_CATEGORY(lcSkirmish, "skirmish")
