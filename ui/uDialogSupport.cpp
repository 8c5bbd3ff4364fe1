/*
 * Small helpers for the dialogs: named buttons, button rows, fitting a dialog to its content,
 * centring it, star password masks and translation of English captions.
 */
#include "ui/uDialogSupport.h"

#include "settings/uTranslation.h"

#include <QBoxLayout>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>

namespace zembra {

namespace {

// The desktop's style, but "*" for the hidden characters of a password.
class TStarPasswordStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void ShowStarsForPassword(QLineEdit* edit) {
    auto* style = new TStarPasswordStyle;
    // Parented to the edit, the style is deleted with it; each call makes a new style.
    style->setParent(edit);
    edit->setStyle(style);
}

QPushButton* NamedButton(const char* name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    // With auto-default off, a focused button cannot take Enter away from the dialog's default
    // button.
    button->setAutoDefault(false);
    return button;
}

void AddButtonRow(QBoxLayout* layout, std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* button : buttons)
        row->addWidget(button);
    layout->addLayout(row);
}

void FixToContent(QDialog* dialog) {
    // The old fixed size is lifted first; otherwise adjustSize would stay bound to the size from
    // an earlier fit.
    dialog->setMinimumSize(0, 0);
    dialog->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    dialog->adjustSize();
    // Takes the larger of the size hint and the minimum size hint in each dimension.
    dialog->setFixedSize(dialog->sizeHint().expandedTo(dialog->minimumSizeHint()));
}

void CentreOn(QDialog* dialog, QWidget* over) {
    QRect area;
    // A null or hidden widget is ignored; then the dialog's screen, or else the primary screen,
    // gives the area.
    if (over && over->isVisible())
        area = over->frameGeometry();
    else if (const QScreen* screen =
                 dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        dialog->move(area.center() - dialog->rect().center());
}

QString Tr(const char* english) {
    return Translate(QString::fromUtf8(english));
}

} // namespace zembra
