// On Windows the list always holds COM1 to COM9, present or not.
#include "window/window_controller.h"

namespace talpir::window {

std::vector<std::string> fixedPortNames() {
    std::vector<std::string> names;
    for (int n = 1; n <= 9; ++n) {
        names.push_back("COM" + std::to_string(n));
    }
    return names;
}

}  // namespace talpir::window
