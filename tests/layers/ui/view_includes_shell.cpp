// Probe: a view reaching up into the composition. The layer rule must refuse it.
#include "shell/app_delegate.h"
