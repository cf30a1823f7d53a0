// Includes the folders below its own.
#include "updates/feed.h"
#include "platform/app.h"
