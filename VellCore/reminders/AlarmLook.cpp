#include "AlarmLook.h"

#include "platform/Colors.h"
#include "platform/Defaults.h"
#include "reminders/AlarmSound.h"
#include "theme/Prefs.h"
#include "theme/Theme.h"

namespace AlarmLook {

namespace {
Theme chosenTheme(ColorScheme scheme, const Defaults &defaults)
{
    return Theme::resolve(defaults.string(Prefs::theme).value_or(PrefDefault::theme), scheme, defaults);
}
} // namespace

QList<quint32> colors(const Defaults &defaults)
{
    QList<quint32> out;
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const Theme theme = chosenTheme(scheme, defaults);
        for (const QColor &c : {theme.editorBG(), theme.text(), theme.muted(), theme.accent()})
            out.append(Colors::hexValue(c));
    }
    return out;
}

QList<quint32> colors()
{
    return colors(Defaults::standard());
}

QColor accentOnBlack(const Defaults &defaults)
{
    // Read on every paint of the panel: the one colour, not all eight. Through the hexadecimal
    // value, so it is the colour the signature names, without alpha.
    return Colors::fromHex(Colors::hexValue(chosenTheme(ColorScheme::dark, defaults).accent()));
}

QColor accentOnBlack()
{
    return accentOnBlack(Defaults::standard());
}

QString signature(const Defaults &defaults)
{
    QStringList hex;
    for (quint32 c : colors(defaults))
        hex.append(QString::number(c, 16));
    return AlarmSound::current(defaults).rawValue() + hex.join(QLatin1Char('.'));
}

QString signature()
{
    return signature(Defaults::standard());
}

} // namespace AlarmLook
