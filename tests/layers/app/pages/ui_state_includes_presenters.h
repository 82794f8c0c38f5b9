// Probe: a page's state interface, one folder down in the state layer, taking its facts from the
// page's presenters. The layer rule must refuse it.
#pragma once
#include "ui/pages/settings_presenters.h"
