#pragma once

#include "theme/ScaledFont.h"

#include <QObject>
#include <optional>

class QWidget;

// Gives a widget a scaled system font and keeps it scaled: when the text size setting or the
// desktop's factor changes, the font is set again. Lives as a child of the widget it styles.
class ScaledFontModifier : public QObject
{
    Q_OBJECT
public:
    static ScaledFontModifier *apply(QWidget *widget, double size, QFont::Weight weight = QFont::Normal,
                                     FontDesign design = FontDesign::standard,
                                     std::optional<TextStyle> relativeTo = std::nullopt);

    void refresh();

private:
    ScaledFontModifier(QWidget *widget, double size, QFont::Weight weight, FontDesign design,
                       std::optional<TextStyle> relativeTo);

    QWidget *m_widget;
    double m_size;
    QFont::Weight m_weight;
    FontDesign m_design;
    std::optional<TextStyle> m_relativeTo;
};
