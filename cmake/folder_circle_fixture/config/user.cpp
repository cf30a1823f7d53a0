// Off the circle: it includes a piece of it.
#include "config/ring_a.h"
#include "config/leaf.h"
