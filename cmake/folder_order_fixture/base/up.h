// Includes a folder above its own.
#pragma once

#include <string>

#include "base/other.h"
#include "config/settings.h"
