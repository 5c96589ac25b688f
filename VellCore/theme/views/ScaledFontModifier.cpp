/*
 * Computes a widget's font from the stored size, weight, design and text style, and again whenever
 * a signal says the scale may have moved. apply() makes the modifier and sets the first font; from
 * then on the connections made in the constructor drive refresh().
 */
#include "theme/views/ScaledFontModifier.h"

#include "platform/Defaults.h"
#include "theme/SystemAppearance.h"

#include <QWidget>

ScaledFontModifier *ScaledFontModifier::apply(QWidget *widget, double size, QFont::Weight weight, FontDesign design,
                                              std::optional<TextStyle> relativeTo)
{
    // A second call replaces the first rather than letting two fight over the font.
    if (auto *old = widget->findChild<ScaledFontModifier *>(QString(), Qt::FindDirectChildrenOnly))
        delete old;
    auto *modifier = new ScaledFontModifier(widget, size, weight, design, relativeTo);
    // The constructor only connects, so without this call the widget would keep its old font until
    // a setting changed.
    modifier->refresh();
    return modifier;
}

ScaledFontModifier::ScaledFontModifier(QWidget *widget, double size, QFont::Weight weight, FontDesign design,
                                       std::optional<TextStyle> relativeTo)
    : QObject(widget)
    , m_widget(widget)
    , m_size(size)
    , m_weight(weight)
    , m_design(design)
    , m_relativeTo(relativeTo)
{
    // One signal reports changes by key, so other settings are filtered out here.
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString &key) {
        if (key == ScaledFont::textScaleKey)
            refresh();
    });
    connect(&SystemAppearance::shared(), &SystemAppearance::desktopHintsChanged, this, &ScaledFontModifier::refresh);
}

void ScaledFontModifier::refresh()
{
    m_widget->setFont(ScaledFont::font(m_size, m_weight, m_design, m_relativeTo));
}
