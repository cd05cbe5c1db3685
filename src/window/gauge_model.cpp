// GaugeModel: the progress bar's arithmetic, in 64 bits so no range overflows it.
#include "window/gauge_model.h"

#include <algorithm>
#include <cstdint>

namespace talpir::window {

void GaugeModel::setMinimum(int value) {
    m_minimum = value;
    clampPosition();
}

void GaugeModel::setMaximum(int value) {
    m_maximum = value;
    clampPosition();
}

void GaugeModel::setPosition(int value) {
    m_position = value;
    clampPosition();
}

std::string GaugeModel::percentText() const {
    return std::to_string(percent()) + "%";
}

int GaugeModel::share(int whole) const {
    if (m_maximum <= m_minimum) {
        return 0;
    }
    const std::int64_t done = std::int64_t{m_position} - m_minimum;
    return static_cast<int>(done * whole / (std::int64_t{m_maximum} - m_minimum));
}

// An inverted range collapses onto the minimum.
void GaugeModel::clampPosition() {
    m_position = std::max(m_minimum, std::min(m_position, m_maximum));
}

}  // namespace talpir::window
