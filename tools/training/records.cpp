#include "training/records.h"
