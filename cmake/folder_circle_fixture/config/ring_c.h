// On the circle.
#pragma once

#include "config/ring_b.h"
