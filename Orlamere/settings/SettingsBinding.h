#pragma once

#include <QString>

class QCheckBox;
class QComboBox;
class QObject;
class QSlider;

// Controls bound to one setting each: they show the stored value (the default while the key is
// absent), write the key when the user changes them, and follow changes made anywhere else.
namespace SettingsBinding {

void toggle(QCheckBox *box, const QString &key, bool fallback);
// The combo's items carry the stored texts as their data; a stored text that no item carries
// leaves the combo without a choice.
void choice(QComboBox *combo, const QString &key, const QString &fallback);

} // namespace SettingsBinding
