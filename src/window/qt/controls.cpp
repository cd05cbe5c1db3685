// The port selector's list and the file field's label.
#include "window/qt/controls.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QScrollBar>
#include <QStringList>

#include "serial/port_names.h"
#include "serial/port_provider.h"

namespace {

constexpr int kNameRole = Qt::UserRole;  // an item's port name, beside its shown text

}  // namespace

PortComboBox::PortComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);       // typed names are used, not collected
    completer()->setCompletionRole(kNameRole);  // typing completes a name, not a description
    // The field takes the chosen item's name; the description is only to tell ports apart.
    // (Choosing the current item again emits activated alone and puts the whole text back.)
    const auto nameOnly = [this](int index) {
        if (index >= 0) {
            setEditText(itemData(index, kNameRole).toString());
        }
    };
    connect(this, &QComboBox::currentIndexChanged, this, nameOnly);
    connect(this, &QComboBox::activated, this, nameOnly);
    refreshPorts();
}

void PortComboBox::showPopup() {
    refreshPorts();
    // The list drops wider than the field when a description needs it.
    QAbstractItemView* list = view();
    list->setMinimumWidth(list->sizeHintForColumn(0) +
                          list->verticalScrollBar()->sizeHint().width() + 2 * list->frameWidth());
    QComboBox::showPopup();
}

void PortComboBox::refreshPorts() {
    const QString typed = currentText();
    clear();
    m_items = talpir::serial::portListItems(talpir::serial::makePortProvider()->listPorts());
    for (const talpir::serial::PortListItem& item : m_items) {
        addItem(QString::fromStdString(item.text), QString::fromStdString(item.name));
    }
    setCurrentIndex(-1);
    setEditText(typed);
}

std::string PortComboBox::portName() const {
    return talpir::serial::portNameInField(currentText().toStdString(), m_items);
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
