// Includes only a folder below its own.
#pragma once

#include "base/up.h"
#include "nimbo/build_settings.h"
