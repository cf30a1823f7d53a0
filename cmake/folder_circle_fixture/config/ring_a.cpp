// Includes its own header and the third piece, which leads back to it.
#include "config/ring_a.h"
#include "config/ring_c.h"
