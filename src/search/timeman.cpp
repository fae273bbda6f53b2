// Time management: the budget of the current search.
#include "search/timeman.h"

TimeManager Time;
