/*
 * Pins the credits data and then checks the view against it. Licences must survive a round trip
 * through their raw strings, and the item list is fixed by name, order and licence. The view test
 * uses items() as its source of truth and pairs sections with items by index, so the list order is
 * also the display order.
 */
#include "theme/Acknowledgements.h"
#include "theme/views/AcknowledgementsView.h"

#include <QGroupBox>
#include <QLabel>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Acknowledgements;

TEST(Acknowledgements, licencesByRawValue)
{
    for (License l : {License::mit, License::apache2, License::lgpl3, License::bsd2, License::bsd3, License::unicode,
                      License::publicDomain}) {
        EXPECT_EQ(licenseFromRawValue(rawValue(l)), l);
        EXPECT_FALSE(text(l).isEmpty());
    }
    EXPECT_EQ(licenseFromRawValue("MIT License"), License::mit);
    EXPECT_EQ(licenseFromRawValue("Apache License 2.0"), License::apache2);
    // Matching is exact: "mit license" differs from the accepted "MIT License" only in case and is
    // still refused, as is the short "MIT".
    for (const char *bad : {"MIT", "mit license", "APACHE LICENSE 2.0", ""})
        EXPECT_FALSE(licenseFromRawValue(QString::fromLatin1(bad)).has_value()) << bad;
    EXPECT_TRUE(text(License::apache2).contains("https://www.apache.org/licenses/LICENSE-2.0"));
}

TEST(Acknowledgements, listsWhatThisBuildShips)
{
    QStringList names;
    for (const Item &i : items()) {
        names << i.name;
        EXPECT_FALSE(i.macOnly);
        // Our own sounds have no site of their own.
        EXPECT_TRUE(i.url.startsWith("https://") || i.name == "Tobu sounds") << i.name.toStdString();
    }
    // The order matters as well as the names, because the licence checks below go by index:
    // items()[5] has to be Linux-PAM for bsd3 to be the right answer.
    EXPECT_EQ(names, (QStringList{"Qt 6", "SQLite", "OpenSSL 3", "ICU", "QtKeychain", "Linux-PAM", "Tobu sounds"}));
    EXPECT_EQ(forThisApp().size(), items().size());
    EXPECT_EQ(items()[0].license, License::lgpl3);
    EXPECT_EQ(items()[1].license, License::publicDomain);
    EXPECT_EQ(items()[2].license, License::apache2);
    EXPECT_EQ(items()[3].license, License::unicode);
    EXPECT_EQ(items()[4].license, License::bsd2);
    EXPECT_EQ(items()[5].license, License::bsd3);
    EXPECT_EQ(items()[6].license, License::publicDomain);
    EXPECT_TRUE(themes().startsWith("Solarized (Ethan Schoonover), Nord"));
    EXPECT_TRUE(themes().contains(QString::fromUtf8("Catppuccin, Rosé Pine, Tokyo Night")));
    EXPECT_TRUE(themes().endsWith("Alabaster (Nikita Prokopov)."));
    EXPECT_FALSE(themes().contains("Oxocarbon"));
}

TEST(Acknowledgements, viewShowsEverySectionWithClosedLicences)
{
    AcknowledgementsView view;
    EXPECT_EQ(view.windowTitle(), "Acknowledgements");
    const QList<QGroupBox *> sections = view.widget()->findChildren<QGroupBox *>(Qt::FindDirectChildrenOnly);
    // The extra section is the colour themes, which comes last. This has to stop the test on a
    // mismatch, since the loop indexes sections by item.
    ASSERT_EQ(sections.size(), items().size() + 1);
    EXPECT_EQ(sections.last()->title(), "Colour Themes");
    for (int i = 0; i < items().size(); ++i) {
        QGroupBox *box = sections[i];
        EXPECT_EQ(box->title(), items()[i].name);
        auto *toggle = box->findChild<QToolButton *>("license");
        auto *licence = box->findChild<QLabel *>("licenseText");
        ASSERT_TRUE(toggle && licence);
        EXPECT_EQ(toggle->text(), rawValue(items()[i].license));
        // The view is never shown here, so isVisible() would be false in both states;
        // isVisibleTo() tells whether the text would show along with its box.
        EXPECT_FALSE(licence->isVisibleTo(box));
        toggle->setChecked(true);
        EXPECT_TRUE(licence->isVisibleTo(box));
        EXPECT_TRUE(licence->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_EQ(box->findChild<QLabel *>("link") != nullptr, !items()[i].url.isEmpty());
    }
}
