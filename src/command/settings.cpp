#include "command/options.h"

// The settings in force and those requested by options, applied by process_delayed_settings.
Settings settings, delayedSettings;
