// Probe: state reaching up into a view. The layer rule must refuse it.
#include "ui/main/main_window.h"
