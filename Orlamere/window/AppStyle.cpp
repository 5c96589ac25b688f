#include "window/AppStyle.h"

#include <QApplication>
#include <QWidget>

#include "ui/Icons.h"

AppStyle::AppStyle(const QString &base) : QProxyStyle(base) { }

QIcon AppStyle::standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const
{
    if (which == SP_LineEditClearButton) {
        // In the field's faint text colour, as the style's own grey button.
        const QPalette palette = widget ? widget->palette() : QApplication::palette();
        return Icons::icon(QStringLiteral("xmark.circle.fill"), palette.color(QPalette::PlaceholderText), 14);
    }
    // Every menu bar asks for its overflow button's arrows as it is made, before the first paint.
    if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton) {
        const QPalette palette = widget ? widget->palette() : QApplication::palette();
        return Icons::icon(which == SP_ToolBarHorizontalExtensionButton ? QStringLiteral("chevron.right")
                                                                        : QStringLiteral("chevron.down"),
                           palette.color(QPalette::ButtonText), 12);
    }
    return QProxyStyle::standardIcon(which, option, widget);
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                        QStyleHintReturn *returnData) const
{
    // The theme menu lists every theme: on a laptop screen it would spread into columns taller
    // and wider than the screen.
    if (hint == SH_Menu_Scrollable)
        return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
