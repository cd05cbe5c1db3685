// The window's two compound controls: the port selector and the file field with its label.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>

#include <string>
#include <vector>

#include "serial/port_names.h"

// An editable port list that is filled anew each time it drops down; typed text is kept. Each
// item shows the port's description beside its name; choosing one puts the name alone into
// the field.
class PortComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit PortComboBox(QWidget* parent = nullptr);

    void showPopup() override;
    // The names the port provider offers now (the ports present; COM1..COM9 on Windows too).
    void refreshPorts();
    // The port the field names: an item's whole text stands for its name.
    std::string portName() const;

private:
    std::vector<talpir::serial::PortListItem> m_items;
};

// An edit with a label above it that is greyed together with it.
class LabeledEdit : public QLineEdit {
    Q_OBJECT

public:
    // The label is a sibling, so it can stand outside the edit's own rectangle.
    LabeledEdit(const QString& labelText, QWidget* parent);

    QLabel* label() const { return m_label; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QLabel* m_label;
};
