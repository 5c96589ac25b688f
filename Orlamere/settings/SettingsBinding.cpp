/*
 * Ties a control to one key of the shared Defaults in both directions. Each function shows the
 * stored value first, then connects the user's changes to the store and the store's changed signal
 * back to the control. The control's signals are blocked while it is refreshed, so a refresh is
 * not written back.
 */
#include "settings/SettingsBinding.h"

#include <QCheckBox>
#include <QComboBox>

#include "platform/Defaults.h"

namespace SettingsBinding {

void toggle(QCheckBox *box, const QString &key, bool fallback)
{
    Defaults &defaults = Defaults::standard();
    const auto show = [box, key, fallback, &defaults] {
        const QSignalBlocker quiet(box);
        box->setChecked(defaults.boolValue(key, fallback));
    };
    show();
    QObject::connect(box, &QCheckBox::toggled, box, [key, &defaults](bool on) { defaults.setBool(key, on); });
    QObject::connect(&defaults, &Defaults::changed, box, [key, show](const QString &changed) {
        if (changed == key)
            show();
    });
}

void choice(QComboBox *combo, const QString &key, const QString &fallback)
{
    Defaults &defaults = Defaults::standard();
    const auto show = [combo, key, fallback, &defaults] {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(combo->findData(defaults.stringValue(key, fallback)));
    };
    show();
    // activated comes from the user's choice alone, unlike currentIndexChanged, which
    // setCurrentIndex() would also send.
    QObject::connect(combo, &QComboBox::activated, combo, [combo, key, &defaults](int index) {
        const QVariant data = combo->itemData(index);
        if (data.isValid())
            defaults.setString(key, data.toString());
    });
    QObject::connect(&defaults, &Defaults::changed, combo, [key, show](const QString &changed) {
        if (changed == key)
            show();
    });
}

} // namespace SettingsBinding
