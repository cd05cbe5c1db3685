// The advice on a port that would not open.
#include "serial/open_advice.h"

namespace talpir::serial {

std::string openFailureAdvice(const link::OpenResult& result) {
    std::string text = result.error;
    if (result.failure == link::OpenFailure::PermissionDenied) {
        text +=
            "\nThis user may not use serial ports. Add it to the group that may, with\n"
            "    sudo usermod -aG dialout $USER\n"
            "then log out and in again.";
    }
    return text;
}

}  // namespace talpir::serial
