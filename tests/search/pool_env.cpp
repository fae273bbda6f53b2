// The tests of this binary run with the pool of search threads that start-up creates.
#include "support/pool_environment.h"
