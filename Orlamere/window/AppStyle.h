#pragma once

#include <QProxyStyle>

// The desktop's own style with the application's icons where the style would read a picture file:
// the clear button of search and find fields and the menu bar's overflow arrows. Reading the first picture file loads
// every image format plug-in, which a start would pay for before its first list is painted. A menu
// taller than the screen scrolls instead of spreading into columns wider than it.
class AppStyle : public QProxyStyle
{
public:
    // Over the style of that name (the one the desktop or the command line chose).
    explicit AppStyle(const QString &base);
    QIcon standardIcon(StandardPixmap which, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};
