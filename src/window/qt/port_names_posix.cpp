// Elsewhere only the ports present are offered.
#include "window/qt/controls.h"

QStringList fixedPortNames() {
    return {};
}
