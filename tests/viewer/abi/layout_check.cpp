// Compiled with -m32 by the tests: the header's 32-bit offset table must hold.
#include "zot_interface.h"

static_assert(sizeof(void*) == 4, "this check is meant for a 32-bit build");
