// CGauge: black bar on white, single border, percentage text that inverts what lies beneath.
#include "window/qt/gauge.h"

#include <QPainter>
#include <QRegion>

namespace {

constexpr int kBorder = 1;  // single black frame

}  // namespace

CGauge::CGauge(QWidget* parent) : QWidget(parent) {}

void CGauge::setMinimum(int value) {
    m_model.setMinimum(value);
    update();
}

void CGauge::setMaximum(int value) {
    m_model.setMaximum(value);
    update();
}

void CGauge::setPosition(int value) {
    m_model.setPosition(value);
    update();
}

void CGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect inner = rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
    painter.fillRect(rect(), Qt::black);
    painter.fillRect(inner, Qt::white);
    const QRect bar(inner.left(), inner.top(), m_model.filledWidth(inner.width()), inner.height());
    painter.fillRect(bar, Qt::black);

    // The text twice: white where the bar is, black elsewhere.
    const QString text = QString::fromStdString(m_model.percentText());
    painter.setFont(font());
    painter.setClipRegion(QRegion(inner).subtracted(QRegion(bar)));
    painter.setPen(Qt::black);
    painter.drawText(inner, Qt::AlignCenter, text);
    painter.setClipRect(bar);
    painter.setPen(Qt::white);
    painter.drawText(inner, Qt::AlignCenter, text);
}
