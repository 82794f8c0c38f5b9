// Probe: state reaching Qt Widgets through the module folder, past the missing include path.
#include <QtWidgets/QWidget>
