// The port selector's list and the file field's label.
#include "window/qt/controls.h"

#include <QEvent>
#include <QStringList>

#include <algorithm>

#include "serial/port_names.h"
#include "serial/port_provider.h"

PortComboBox::PortComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);  // typed names are used, not collected
    refreshPorts();
}

void PortComboBox::showPopup() {
    refreshPorts();
    QComboBox::showPopup();
}

void PortComboBox::refreshPorts() {
    const QString typed = currentText();
    clear();
    const std::vector<talpir::serial::PortInfo> present =
        talpir::serial::makePortProvider()->listPorts();
    for (const std::string& name : talpir::serial::offeredPortNames(present)) {
        addItem(QString::fromStdString(name));
        const auto port = std::find_if(present.begin(), present.end(),
                                       [&](const auto& info) { return info.name == name; });
        if (port != present.end() && !port->description.empty()) {
            setItemData(count() - 1, QString::fromStdString(port->description), Qt::ToolTipRole);
        }
    }
    setEditText(typed);
}

LabeledEdit::LabeledEdit(const QString& labelText, QWidget* parent)
    : QLineEdit(parent), m_label(new QLabel(labelText, parent)) {
    m_label->setBuddy(this);
}

void LabeledEdit::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        m_label->setEnabled(isEnabled());
    }
    QLineEdit::changeEvent(event);
}
