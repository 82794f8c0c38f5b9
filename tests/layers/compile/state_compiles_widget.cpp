// Probe: compiled against the state layer alone, a widget header must not be found.
#include "ui/main/main_window.h"
