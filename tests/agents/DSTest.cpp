// The design tokens: tone words, margins, compactness, text styles, and a page's width handed
// down to the views inside it.
#include <QFontInfo>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

#include "agents/boards/DS.h"
#include "agents/boards/views/DSAdaptive.h"

TEST(DS, ToneWordsAreExactAndFallBackToAccent)
{
    struct Row
    {
        std::optional<QString> word;
        DS::Tone named;
        std::optional<DS::Tone> raw;
    };
    // Two lookups side by side: the raw one knows just the tones' own names, while the other also
    // takes colour words and answers accent for what it doesn't know. So "green" is success by
    // name but has no raw value. Neither case nor blanks are forgiven.
    const Row rows[] = {
        {std::nullopt, DS::Tone::accent, std::nullopt},    {"green", DS::Tone::success, std::nullopt},
        {"Green", DS::Tone::accent, std::nullopt},         {"RED", DS::Tone::accent, std::nullopt},
        {" red", DS::Tone::accent, std::nullopt},          {"grey", DS::Tone::neutral, std::nullopt},
        {"gray", DS::Tone::neutral, std::nullopt},         {"purple", DS::Tone::info, std::nullopt},
        {"yellow", DS::Tone::warning, std::nullopt},       {"danger", DS::Tone::danger, DS::Tone::danger},
        {"neutral", DS::Tone::neutral, DS::Tone::neutral}, {"accent", DS::Tone::accent, DS::Tone::accent},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.word.value_or("(none)").toStdString());
        EXPECT_EQ(DS::Tone::named(row.word), row.named);
        if (row.word) {
            EXPECT_EQ(DS::Tone::fromRawValue(*row.word), row.raw);
        }
    }
    QStringList names;
    for (const DS::Tone tone : DS::Tone::allCases())
        names << tone.rawValue();
    // Compared as a list, so a change in the order of the tones fails as well.
    EXPECT_EQ(names, (QStringList{"accent", "neutral", "success", "warning", "danger", "info"}));
}

TEST(DS, MarginsCompactnessAndTextStyles)
{
    EXPECT_EQ(DS::margin(true), 16);
    EXPECT_EQ(DS::margin(false), 28);
    // The limit itself is not compact, and 559.5 is, so widths must not be rounded before they are
    // compared.
    EXPECT_FALSE(DS::isCompact(560));
    EXPECT_TRUE(DS::isCompact(559.5));
    EXPECT_EQ(DS::font(DS::TextStyle::metric).pointSizeF(), 28);
    EXPECT_EQ(DS::font(DS::TextStyle::title).pointSizeF(), 20);
    EXPECT_EQ(DS::font(DS::TextStyle::caption).pointSizeF(), 11.5);
    // Weights are compared with each other, not with fixed numbers: caption is as heavy as body,
    // and heading heavier than both.
    EXPECT_EQ(DS::font(DS::TextStyle::body).weight(), DS::font(DS::TextStyle::caption).weight());
    EXPECT_GT(DS::font(DS::TextStyle::heading).weight(), DS::font(DS::TextStyle::body).weight());
}

TEST(DSAdaptive, APagesWidthReachesEveryViewInside)
{
    QWidget loose;
    EXPECT_EQ(DS::width(&loose), 1000) << "outside a page";
    EXPECT_FALSE(DS::compact(&loose));

    QWidget page;
    // Two levels below the page, so that the lookup has to climb past the direct parent.
    auto *inner = new QWidget(new QWidget(&page));
    DSAdaptive *adaptive = DSAdaptive::apply(&page);
    // Applying twice hands back the same object, so a page has one source of width changes to
    // listen to.
    EXPECT_EQ(DSAdaptive::apply(&page), adaptive);
    EXPECT_EQ(DS::width(inner), 1000) << "before the first layout";
    QSignalSpy changed(adaptive, &DSAdaptive::widthChanged);
    page.resize(540, 300);
    // Qt holds back the resize event of a hidden widget until it is shown, so the width can be
    // relied on only after this.
    page.show();
    EXPECT_EQ(DS::width(inner), 540);
    EXPECT_TRUE(DS::compact(inner));
    page.resize(900, 300);
    EXPECT_FALSE(DS::compact(inner));
    // One signal for each new width, 540 and then 900; showing the page adds none.
    EXPECT_EQ(changed.size(), 2);
}

// The metric's digits are one width whatever face the desktop gives it: a face whose digits are
// proportional (Quicksand, one of the editor's faces) draws them in another, at its size and weight.
TEST(DS, MetricDigitsAreOneWidth)
{
    // Each digit is held against the zero with an exact comparison, so even a fraction of a pixel
    // counts as proportional.
    const auto oneWidth = [](const QFont &font) {
        const QFontMetricsF m(font);
        for (char16_t d = u'1'; d <= u'9'; ++d)
            if (m.horizontalAdvance(QChar(d)) != m.horizontalAdvance(u'0'))
                return false;
        return true;
    };
    QFont quicksand(QStringLiteral("Quicksand"));
    quicksand.setPointSizeF(28);
    quicksand.setWeight(QFont::DemiBold);
    // Both assertions guard the setup. Qt silently substitutes a missing face, and a substitute
    // with even digits would let the checks below pass without testing anything.
    ASSERT_EQ(QFontInfo(quicksand).family(), "Quicksand");
    ASSERT_FALSE(oneWidth(quicksand));
    const QFont tabular = DS::withTabularDigits(quicksand);
    EXPECT_TRUE(oneWidth(tabular)) << tabular.family().toStdString();
    EXPECT_EQ(tabular.pointSizeF(), 28);
    EXPECT_EQ(tabular.weight(), QFont::DemiBold);
    EXPECT_TRUE(oneWidth(DS::font(DS::TextStyle::metric)));
    // A face whose digits are one width already is kept.
    QFont dejaVu(QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(DS::withTabularDigits(dejaVu).family(), dejaVu.family());
}
