// Elsewhere only the ports present are offered.
#include "window/window_controller.h"

namespace talpir::window {

std::vector<std::string> fixedPortNames() {
    return {};
}

}  // namespace talpir::window
