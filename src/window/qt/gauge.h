// CGauge: a horizontal progress bar with its percentage drawn in inverted colours.
#pragma once

#include <QWidget>

#include "window/gauge_model.h"

class CGauge : public QWidget {
    Q_OBJECT

public:
    explicit CGauge(QWidget* parent = nullptr);

    int minimum() const { return m_model.minimum(); }
    int maximum() const { return m_model.maximum(); }
    int position() const { return m_model.position(); }
    int percent() const { return m_model.percent(); }

    void setMinimum(int value);
    void setMaximum(int value);
    // Kept within the range.
    void setPosition(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    talpir::window::GaugeModel m_model;
};
