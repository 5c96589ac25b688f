#pragma once

#include <QList>

#include "settings/SettingsForm.h"
#include "theme/Theme.h"

class QComboBox;
class QLabel;
class QSlider;
class ThemeSwatch;

// The "Appearance" tab: the automatic theme pair, every light and dark theme as a tile, and the
// editor's typeface, size, line height and line width. Each control is bound to its setting.
class AppearanceTab : public SettingsForm
{
    Q_OBJECT
public:
    explicit AppearanceTab(QWidget *parent = nullptr);

    ThemeSwatch *automaticSwatch() const { return m_automatic; }
    const QList<ThemeSwatch *> &themeSwatches() const { return m_swatches; }
    QComboBox *lightPicker() const { return m_light; }
    QComboBox *darkPicker() const { return m_dark; }
    QComboBox *fontPicker() const { return m_font; }
    QSlider *sizeSlider() const { return m_size; }
    QSlider *lineHeightSlider() const { return m_lineHeight; }
    QSlider *lineWidthSlider() const { return m_lineWidth; }
    QLabel *sizeText() const { return m_sizeText; }
    QLabel *lineHeightText() const { return m_lineHeightText; }
    QLabel *lineWidthText() const { return m_lineWidthText; }

    // "Palettes: " and the themes' credits, each once, sorted, joined by " · "; empty without any.
    static QString paletteFooter(const QList<Theme> &themes);
    // The value texts of the typography rows; whole numbers are cut, not rounded.
    static QString sizeLabel(double points);
    static QString lineHeightLabel(double multiple);
    static QString lineWidthLabel(double points);

private:
    QWidget *themeGrid(const QList<Theme> &themes, QWidget *parent);
    void showTheme();
    void showTypography();

    ThemeSwatch *m_automatic = nullptr;
    QList<ThemeSwatch *> m_swatches;
    QComboBox *m_light = nullptr;
    QComboBox *m_dark = nullptr;
    QComboBox *m_font = nullptr;
    QSlider *m_size = nullptr;
    QSlider *m_lineHeight = nullptr;
    QSlider *m_lineWidth = nullptr;
    QLabel *m_sizeText = nullptr;
    QLabel *m_lineHeightText = nullptr;
    QLabel *m_lineWidthText = nullptr;
    QLabel *m_lightFooter = nullptr;
    QLabel *m_darkFooter = nullptr;
};
