#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

class Defaults;

// Light or dark, as the desktop or a theme asks for it.
enum class ColorScheme { light, dark };

// The full colour set of one look of the application. Built either from ready colours (the
// product's own themes) or derived from eight base colours (adapted published schemes); both
// paths make the muted texts readable on their backgrounds. Equal by id alone.
class Theme
{
public:
    Theme(QString id, QString name, bool isDark, bool sidebarIsDark, QColor sidebarBG, QColor sidebarText,
          QColor sidebarMuted, QColor sidebarSelection, QColor listBG, QColor listText, QColor listMuted,
          QColor listSelection, QColor editorBG, QColor text, QColor muted, QColor accent, QColor codeBG,
          QColor highlight, QColor separator, QString family = QStringLiteral("Tobu"),
          std::optional<QString> credit = std::nullopt);

    // Derives a whole theme from base colour values 0xRRGGBB.
    static Theme palette(const QString &id, const QString &name, const QString &family, bool dark, quint32 bg,
                         quint32 surface, std::optional<quint32> panel, quint32 fg, quint32 muted, quint32 border,
                         quint32 accent, quint32 highlight, std::optional<QString> credit);

    // Per channel (1 − t)·a + t·b, halves rounded away from zero.
    static quint32 mix(quint32 a, quint32 b, double t);

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    bool isDark() const { return m_isDark; }
    bool sidebarIsDark() const { return m_sidebarIsDark; }
    const QColor &sidebarBG() const { return m_sidebarBG; }
    const QColor &sidebarText() const { return m_sidebarText; }
    const QColor &sidebarMuted() const { return m_sidebarMuted; }
    const QColor &sidebarSelection() const { return m_sidebarSelection; }
    const QColor &listBG() const { return m_listBG; }
    const QColor &listText() const { return m_listText; }
    const QColor &listMuted() const { return m_listMuted; }
    const QColor &listSelection() const { return m_listSelection; }
    const QColor &editorBG() const { return m_editorBG; }
    const QColor &text() const { return m_text; }
    const QColor &muted() const { return m_muted; }
    const QColor &accent() const { return m_accent; }
    const QColor &codeBG() const { return m_codeBG; }
    const QColor &highlight() const { return m_highlight; }
    const QColor &separator() const { return m_separator; }
    const QString &family() const { return m_family; }
    const std::optional<QString> &credit() const { return m_credit; }
    // The muted colour made readable on the editor background.
    const QColor &secondary() const { return m_secondary; }

    void setFamily(const QString &family) { m_family = family; }

    ColorScheme colorScheme() const { return m_isDark ? ColorScheme::dark : ColorScheme::light; }
    // The name shown where a theme is listed outside its family ("Catppuccin Latte").
    QString fullName() const;
    // Background of tag pills: the accent, translucent.
    QColor tagBG() const;
    // Search words: "dark"/"light" then the hue words of accent, editor and sidebar.
    QStringList colorWords() const;
    // The English hue word of a colour, or nothing for greys and near-blacks.
    static std::optional<QString> colorName(const QColor &color);

    bool operator==(const Theme &other) const { return m_id == other.m_id; }

    // The product's own themes.
    static const Theme &paper();
    static const Theme &fog();
    static const Theme &sepia();
    static const Theme &meadow();
    static const Theme &blush();
    static const Theme &newsprint();
    static const Theme &contrast();
    static const Theme &graphite();
    static const Theme &midnight();
    static const Theme &ink();
    static const Theme &ember();

    // Own themes (light, then dark), then the catalogue. Built once, immutable, any thread.
    static const QList<Theme> &all();
    static const QList<Theme> &catalog();
    static QList<Theme> light();
    static QList<Theme> dark();
    // Groups by family in order of first appearance; themes keep their order.
    static QList<std::pair<QString, QList<Theme>>> families(const QList<Theme> &themes);

    // Exact, case-sensitive id lookup.
    static std::optional<Theme> named(const QString &id);
    // Always a theme: "system" follows the scheme through the automatic light/dark choices
    // stored in the settings, read afresh on every call; anything unknown falls back to Paper.
    static Theme resolve(const QString &id, ColorScheme scheme);
    static Theme resolve(const QString &id, ColorScheme scheme, const Defaults &defaults);

private:
    QString m_id;
    QString m_name;
    bool m_isDark;
    bool m_sidebarIsDark;
    QColor m_sidebarBG, m_sidebarText, m_sidebarMuted, m_sidebarSelection;
    QColor m_listBG, m_listText, m_listMuted, m_listSelection;
    QColor m_editorBG, m_text, m_muted, m_accent, m_codeBG, m_highlight, m_separator;
    QString m_family;
    std::optional<QString> m_credit;
    QColor m_secondary;
};
