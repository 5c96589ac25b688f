/*
 * Builds the settings page for themes and typography and keeps its controls in step with the
 * stored settings. Data runs in a loop: a tile or slider writes to Defaults, Defaults reports the
 * changed key, and the page then redraws its marks, slider positions and value texts from what is
 * stored. Controls set up through SettingsBinding are tied to their keys there. The two show
 * methods also run once at the end of the constructor, after the widgets they touch exist.
 */
#include "settings/AppearanceTab.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/Defaults.h"
#include "settings/SettingsBinding.h"
#include "settings/ThemeSwatch.h"
#include "theme/EditorFont.h"
#include "theme/EditorStyle.h"
#include "theme/Prefs.h"
#include "ui/UiFont.h"

namespace {

// The sliders count in steps: points, hundredths of a line, points.
constexpr int heightScale = 100;

// Each entry shows the theme's full name and carries its id as item data, so the id is at hand
// without parsing the text.
QComboBox *themePicker(const QList<Theme> &themes, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    for (const Theme &theme : themes)
        combo->addItem(theme.fullName(), theme.id());
    return combo;
}

QLabel *valueText(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Digits of equal width, so the value doesn't jitter while the slider moves.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    label->setFont(font);
    // A fixed width keeps the slider beside it from changing length when the text grows, as from
    // "980" to "1000".
    label->setFixedWidth(42);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// The layout comes back without a parent, so the caller has to add it to another layout. The
// slider takes the spare width through its stretch of 1.
QHBoxLayout *sliderRow(QSlider *slider, QLabel *value)
{
    auto *row = new QHBoxLayout;
    row->addWidget(slider, 1);
    row->addWidget(value);
    return row;
}

QSlider *slider(int from, int to, int step, QWidget *parent)
{
    auto *s = new QSlider(Qt::Horizontal, parent);
    // On a new slider this may move the value from 0 up to the minimum and emit valueChanged. The
    // constructor connects its writers only later, so building the sliders stores nothing.
    s->setRange(from, to);
    s->setSingleStep(step);
    s->setPageStep(step);
    s->setTickInterval(step);
    return s;
}

// A slider between steps lands on the nearest step (a stored value may lie between them).
int onStep(double value, int from, int step)
{
    // Counts steps from the minimum, not from zero. A width of 1010 gives (1010 - 480) / 20 =
    // 26.5, rounded to 27, so 480 + 27 * 20 = 1020. Rounding also absorbs floating-point error:
    // 1.15 * 100 comes out just under 115, and cutting it would land on 110. The result isn't
    // clamped here; QSlider::setValue does that.
    return from + int(std::lround((value - from) / step)) * step;
}

} // namespace

QString AppearanceTab::paletteFooter(const QList<Theme> &themes)
{
    QSet<QString> seen;
    QStringList credits;
    for (const Theme &theme : themes) {
        // A theme without a credit is skipped, and the set keeps a credit shared by several themes
        // from being listed twice.
        if (theme.credit() && !seen.contains(*theme.credit())) {
            seen.insert(*theme.credit());
            credits.append(*theme.credit());
        }
    }
    if (credits.isEmpty())
        return {};
    // QString's own order compares character codes, so capitals sort before small letters.
    std::sort(credits.begin(), credits.end());
    return QStringLiteral("Palettes: ") + credits.join(QStringLiteral(" · "));
}

QString AppearanceTab::sizeLabel(double points)
{
    return QString::number(qint64(points)) + QStringLiteral(" pt");
}

QString AppearanceTab::lineHeightLabel(double multiple)
{
    // Two decimals match the slider's hundredths: 1.5 reads "1.50".
    return QString::asprintf("%.2f", multiple);
}

QString AppearanceTab::lineWidthLabel(double points)
{
    return QString::number(qint64(points));
}

AppearanceTab::AppearanceTab(QWidget *parent) : SettingsForm(parent)
{
    setObjectName(QStringLiteral("appearanceTab"));
    QWidget *content = widget();
    Defaults &defaults = Defaults::standard();

    const Section automatic
        = addSection(QStringLiteral("Automatic"),
                     QStringLiteral("Automatic follows the desktop's appearance and switches between these two."));
    auto *pair = new QHBoxLayout;
    pair->setSpacing(14);
    pair->setContentsMargins(0, 4, 0, 4);
    // The theme given here only fills the tile until showTheme() sets its light and dark halves at
    // the end of the constructor.
    m_automatic
        = new ThemeSwatch(Theme::resolve(PrefDefault::theme, ColorScheme::light), QStringLiteral("Automatic"), content);
    m_automatic->setFixedWidth(104);
    // The click only stores the choice; the selection mark moves in showTheme(), once the change
    // is reported.
    connect(m_automatic, &QAbstractButton::clicked, this,
            [] { Defaults::standard().setString(Prefs::theme, QStringLiteral("system")); });
    auto *pickers = new QVBoxLayout;
    pickers->setSpacing(6);
    m_light = themePicker(Theme::light(), content);
    m_dark = themePicker(Theme::dark(), content);
    SettingsBinding::choice(m_light, Prefs::autoLight, PrefDefault::autoLight);
    SettingsBinding::choice(m_dark, Prefs::autoDark, PrefDefault::autoDark);
    auto *lightRow = new QHBoxLayout;
    lightRow->addWidget(new QLabel(QStringLiteral("In light mode"), content));
    lightRow->addWidget(m_light, 1);
    auto *darkRow = new QHBoxLayout;
    darkRow->addWidget(new QLabel(QStringLiteral("In dark mode"), content));
    darkRow->addWidget(m_dark, 1);
    pickers->addLayout(lightRow);
    pickers->addLayout(darkRow);
    pickers->addStretch(1);
    pair->addWidget(m_automatic, 0, Qt::AlignTop);
    pair->addLayout(pickers, 1);
    automatic.rows->addLayout(pair);

    const Section light = addSection(QStringLiteral("Light Themes"), paletteFooter(Theme::light()));
    light.rows->addWidget(themeGrid(Theme::light(), content));
    m_lightFooter = light.footer;
    m_lightFooter->setFont(uiFont(10));
    const Section dark = addSection(QStringLiteral("Dark Themes"), paletteFooter(Theme::dark()));
    dark.rows->addWidget(themeGrid(Theme::dark(), content));
    m_darkFooter = dark.footer;
    m_darkFooter->setFont(uiFont(10));

    const Section typography = addSection(QStringLiteral("Typography"));
    m_font = new QComboBox(content);
    for (const EditorFont &face : EditorFont::allCases()) {
        // The raw value is the item's data, and the font role below draws each name in its own
        // typeface.
        m_font->addItem(face.label(), face.rawValue());
        m_font->setItemData(m_font->count() - 1, face.font(13), Qt::FontRole);
    }
    SettingsBinding::choice(m_font, Prefs::font, PrefDefault::font);
    SettingsForm::addLabelledRow(typography.rows, QStringLiteral("Font"), m_font);

    m_size = slider(int(PrefDefault::minFontSize), int(PrefDefault::maxFontSize), 1, content);
    m_sizeText = valueText(content);
    SettingsForm::addLabelledRow(typography.rows, QStringLiteral("Size"), sliderRow(m_size, m_sizeText));
    // Hundredths of a line, so 110 to 220 means 1.10 to 2.20 in steps of 0.05.
    m_lineHeight = slider(110, 220, 5, content);
    m_lineHeightText = valueText(content);
    SettingsForm::addLabelledRow(typography.rows, QStringLiteral("Line height"),
                                 sliderRow(m_lineHeight, m_lineHeightText));
    m_lineWidth = slider(480, 1200, 20, content);
    m_lineWidthText = valueText(content);
    SettingsForm::addLabelledRow(typography.rows, QStringLiteral("Line width"),
                                 sliderRow(m_lineWidth, m_lineWidthText));
    addStretch();

    // The user's moves write the setting; a value set from elsewhere only moves the slider.
    connect(m_size, &QSlider::valueChanged, this, [](int v) { Defaults::standard().setDouble(Prefs::size, v); });
    // Turns the whole-number position back into a multiple: 165 is stored as 1.65.
    // showTypography() does the reverse, so both must use heightScale.
    connect(m_lineHeight, &QSlider::valueChanged, this,
            [](int v) { Defaults::standard().setDouble(Prefs::lineHeight, double(v) / heightScale); });
    connect(m_lineWidth, &QSlider::valueChanged, this, [](int v) { Defaults::standard().setDouble(Prefs::width, v); });

    // Changes made here and elsewhere arrive the same way, so the page follows a setting whoever
    // wrote it. Keys of other settings are ignored.
    connect(&defaults, &Defaults::changed, this, [this](const QString &key) {
        if (EditorStyle::isThemeKey(key))
            showTheme();
        else if (key == Prefs::size || key == Prefs::lineHeight || key == Prefs::width)
            showTypography();
    });
    showTheme();
    showTypography();
}

// Lays the tiles out four to a row and adds them to m_swatches, which the light and dark grids
// share so that showTheme() can mark across both.
QWidget *AppearanceTab::themeGrid(const QList<Theme> &themes, QWidget *parent)
{
    auto *grid = new QWidget(parent);
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setHorizontalSpacing(12);
    layout->setVerticalSpacing(14);
    constexpr int columns = 4;
    for (int c = 0; c < columns; ++c)
        layout->setColumnStretch(c, 1);
    for (qsizetype i = 0; i < themes.size(); ++i) {
        const Theme &theme = themes[i];
        auto *swatch = new ThemeSwatch(theme, theme.fullName(), grid);
        swatch->setToolTip(theme.credit() ? theme.fullName() + QStringLiteral(" — ") + *theme.credit()
                                          : theme.fullName());
        // The id is captured by value because the click comes long after the reference to the list
        // has gone.
        connect(swatch, &QAbstractButton::clicked, this,
                [id = theme.id()] { Defaults::standard().setString(Prefs::theme, id); });
        // Index 5 lands in row 5 / 4 = 1, column 5 % 4 = 1.
        layout->addWidget(swatch, int(i / columns), int(i % columns));
        m_swatches.append(swatch);
    }
    return grid;
}

void AppearanceTab::showTheme()
{
    const QString chosen = Defaults::standard().stringValue(Prefs::theme, PrefDefault::theme);
    m_automatic->setTheme(Theme::resolve(QStringLiteral("system"), ColorScheme::light));
    m_automatic->setSplit(Theme::resolve(QStringLiteral("system"), ColorScheme::dark));
    m_automatic->setSelected(chosen == QStringLiteral("system"));
    // With "system" chosen, or an id that no tile has, this clears the marks of the whole grid.
    for (ThemeSwatch *swatch : std::as_const(m_swatches))
        swatch->setSelected(swatch->theme().id() == chosen);
}

void AppearanceTab::showTypography()
{
    const Defaults &defaults = Defaults::standard();
    const double size = defaults.doubleValue(Prefs::size, PrefDefault::size);
    const double height = defaults.doubleValue(Prefs::lineHeight, PrefDefault::lineHeight);
    const double width = defaults.doubleValue(Prefs::width, PrefDefault::width);
    // Without the block, setValue() would fire the writers above and replace a stored value with
    // its rounded step merely by showing it.
    for (QSlider *s : {m_size, m_lineHeight, m_lineWidth})
        s->blockSignals(true);
    m_size->setValue(onStep(size, m_size->minimum(), 1));
    m_lineHeight->setValue(onStep(height * heightScale, m_lineHeight->minimum(), 5));
    m_lineWidth->setValue(onStep(width, m_lineWidth->minimum(), 20));
    for (QSlider *s : {m_size, m_lineHeight, m_lineWidth})
        s->blockSignals(false);
    // The texts come from the stored values, not the sliders: a stored width of 1010 reads "1010"
    // while its slider stands at 1020.
    m_sizeText->setText(sizeLabel(size));
    m_lineHeightText->setText(lineHeightLabel(height));
    m_lineWidthText->setText(lineWidthLabel(width));
}
