#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

#include "theme/Theme.h"

// The six colours a post-it can have, in the order of the colour menu and of the rotation that
// gives each new post-it the next one. Stored by their lower-case names.
class PostItColor
{
public:
    enum Value { yellow, pink, blue, green, purple, graphite };

    constexpr PostItColor(Value v = yellow) : m_value(v) { }
    constexpr operator Value() const { return m_value; }

    static const QList<PostItColor> &allCases();
    // The colour with exactly this name ("yellow"); none for any other text, "Yellow" included.
    static std::optional<PostItColor> fromRawValue(const QString &name);

    QString rawValue() const;
    QString title() const;
    // The light background, opaque.
    QColor swatch() const;
    // The whole colour set of a post-it's editor for the light or dark appearance.
    Theme theme(bool dark) const;
    // The case after this one, graphite wrapping to yellow.
    PostItColor next() const;

    // Each sRGB channel moved `amount` of the way toward `target`; opaque.
    static QColor mixed(const QColor &color, const QColor &target, double amount);

private:
    Value m_value;
};
