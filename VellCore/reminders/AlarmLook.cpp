#include "AlarmLook.h"

#include "platform/Colors.h"
#include "platform/Defaults.h"
#include "reminders/AlarmSound.h"
#include "theme/Prefs.h"
#include "theme/Theme.h"

namespace AlarmLook {

QList<quint32> colors(const Defaults &defaults)
{
    const QString id = defaults.string(Prefs::theme).value_or(PrefDefault::theme);
    QList<quint32> out;
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const Theme theme = Theme::resolve(id, scheme, defaults);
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
    return Colors::fromHex(colors(defaults).value(7));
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
