// Off the circle: a circle's piece includes it.
#pragma once

#include "base/result.h"
