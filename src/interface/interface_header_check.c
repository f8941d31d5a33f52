/* Compiles the interface header as C, so that its layout assertions hold for C callers as well. */
#include "zot_interface.h"
