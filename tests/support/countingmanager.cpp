// The counting manager is header-only; this unit gives the support library a home.
#include "support/countingmanager.h"
