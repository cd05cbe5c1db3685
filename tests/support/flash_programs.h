// Where the end-to-end tests of talpir-flash start: the two programs this build made (their
// paths come from add_talpir_test's NEEDS), and time on the steady clock.
#pragma once

#include <chrono>
#include <string>

namespace talpir::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline const std::string kFlash = TALPIR_FLASH;
inline const std::string kDevSim = TALPIR_DEVSIM;

}  // namespace talpir::test
