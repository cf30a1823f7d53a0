// On the circle, and includes a piece off it.
#pragma once

#include "config/leaf.h"
#include "config/ring_a.h"
