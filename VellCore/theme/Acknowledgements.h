#pragma once

#include <QList>
#include <QString>
#include <optional>

// The open-source projects this build ships with, and the authors of the adapted colour schemes.
// Fixed data; the credits view shows it.
namespace Acknowledgements {

enum class License { mit, apache2, lgpl3, bsd2, bsd3, unicode, publicDomain };

// "MIT License", "Apache License 2.0", ...
QString rawValue(License license);
// Exact, case-sensitive match of a raw value.
std::optional<License> licenseFromRawValue(const QString &raw);
// The licence's standard notice, shown verbatim.
QString text(License license);

struct Item
{
    QString name; // also the identity
    QString use;
    QString copyright;
    License license;
    QString url; // made a link only where shown
    bool macOnly = false;

    const QString &id() const { return name; }
};

const QList<Item> &items();
// The items this application shows.
const QList<Item> &forThisApp();
// The colour-scheme credit paragraph.
QString themes();

} // namespace Acknowledgements
