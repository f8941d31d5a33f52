/* Compiled with -m32 as C by the tests: the header's 32-bit offset table must hold for C callers. */
#include "zot_interface.h"

_Static_assert(sizeof(void*) == 4, "this check is meant for a 32-bit build");
