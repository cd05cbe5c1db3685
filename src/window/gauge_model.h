// GaugeModel: what the progress bar shows, apart from drawing it.
#pragma once

#include <string>

namespace talpir::window {

// A range and a position kept within it; the percentage done and the bar's filled width.
class GaugeModel {
public:
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    int position() const { return m_position; }

    void setMinimum(int value);
    void setMaximum(int value);
    // Kept within the range.
    void setPosition(int value);

    // (position - minimum) * 100 / (maximum - minimum), 0 for an empty range.
    int percent() const { return share(100); }
    // The percentage as the bar writes it: "42%".
    std::string percentText() const;
    // How much of a bar innerWidth wide is filled.
    int filledWidth(int innerWidth) const { return share(innerWidth); }

private:
    int share(int whole) const;
    void clampPosition();

    int m_minimum = 0;
    int m_maximum = 100;
    int m_position = 0;
};

}  // namespace talpir::window
