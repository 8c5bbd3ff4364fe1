#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QLineEdit;
class QPushButton;
class QWidget;

namespace zembra {

// Helpers the small dialogs share.

// A control of type T with the object name tests and screen readers find it by.
template <typename T>
T* Named(const char* name, QWidget* parent) {
    auto* widget = new T(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A named push button (its caption is set when the dialog is shown).
QPushButton* NamedButton(const char* name, QWidget* parent);
// A row of buttons at the right of `layout`, in the order given.
void AddButtonRow(QBoxLayout* layout, std::initializer_list<QPushButton*> buttons);
// Gives the dialog the size its content asks for in the language shown, and keeps it.
void FixToContent(QDialog* dialog);
// Centres `dialog` on `over`, or on its screen when there is nothing to centre on.
void CentreOn(QDialog* dialog, QWidget* over);
// Makes a password field show "*" for each character while it hides the text.
void ShowStarsForPassword(QLineEdit* edit);
// The translation of an English caption.
QString Tr(const char* english);

} // namespace zembra
