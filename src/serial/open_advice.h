// What the command line tells an operator whose port would not open.
#pragma once

#include <string>

#include "link/serial_port.h"

namespace talpir::serial {

// The system's words for the failure, and for a missing permission the fix on lines of its own.
std::string openFailureAdvice(const link::OpenResult& result);

}  // namespace talpir::serial
