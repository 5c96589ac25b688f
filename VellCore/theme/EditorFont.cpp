/*
 * Turns a typeface choice into a QFont that can really be drawn. font() checks a process-wide
 * cache, and on a miss picks a named family if the font database has it, or else the desktop's own
 * font by way of systemFont. label() sends a sample face through the same path, so the name it
 * gives follows the same fallbacks. Cache entries are not dropped, so a fallback chosen for a key
 * lasts until the process ends.
 */
#include "theme/EditorFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>

namespace {
// Families shipped by the Debian font packages the application depends on.
const QString kSans = QStringLiteral("Lato");
const QString kSerif = QStringLiteral("Noto Serif");
const QString kRounded = QStringLiteral("Quicksand");
const QString kMono = QStringLiteral("DejaVu Sans Mono");

// The application test must come first: Qt's font database can't be used before a QGuiApplication
// exists. Without one, every family counts as missing.
bool installed(const QString &family)
{
    return QGuiApplication::instance() && QFontDatabase::hasFamily(family);
}

// Works on its own copy, so the caller's font stays as it was.
QFont sized(QFont font, double size, QFont::Weight weight)
{
    font.setPointSizeF(size);
    font.setWeight(weight);
    return font;
}

QFont family(const QString &name, double size, QFont::Weight weight, QFont::StyleHint hint)
{
    QFont f(name);
    // Qt consults the hint only when the named family can't be matched.
    f.setStyleHint(hint);
    return sized(f, size, weight);
}
} // namespace

std::optional<EditorFont> EditorFont::fromRawValue(const QString &raw)
{
    // A face left out of allCases() could be saved but never read back.
    for (const EditorFont &f : allCases())
        if (f.rawValue() == raw)
            return f;
    return std::nullopt;
}

QList<EditorFont> EditorFont::allCases()
{
    return {avenir, system, serif, rounded, mono};
}

QString EditorFont::rawValue() const
{
    switch (m_case) {
    case avenir: return QStringLiteral("avenir");
    case system: return QStringLiteral("system");
    case serif: return QStringLiteral("serif");
    case rounded: return QStringLiteral("rounded");
    case mono: return QStringLiteral("mono");
    }
    // Reached only by a value outside the enum. Having no default label lets the compiler warn
    // about a face that was added but not handled.
    return {};
}

QString EditorFont::preferredFamily() const
{
    switch (m_case) {
    case avenir: return kSans;
    case system: return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    case serif: return kSerif;
    case rounded: return kRounded;
    case mono: return kMono;
    }
    return {};
}

QString EditorFont::label() const
{
    if (!QGuiApplication::instance())
        return preferredFamily();
    // What fontconfig actually picks, so a missing package never shows a name that isn't drawn.
    return QFontInfo(font(16)).family();
}

// A missing serif or rounded family ends at the desktop's interface font. A missing mono family
// ends at its fixed-width font instead, so columns still line up.
QFont EditorFont::systemFont(double size, QFont::Weight weight, FontDesign design)
{
    switch (design) {
    case FontDesign::standard: break;
    case FontDesign::serif:
        if (installed(kSerif))
            return family(kSerif, size, weight, QFont::Serif);
        break;
    case FontDesign::rounded:
        if (installed(kRounded))
            return family(kRounded, size, weight, QFont::SansSerif);
        break;
    case FontDesign::monospaced:
        if (installed(kMono))
            return family(kMono, size, weight, QFont::Monospace);
        return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), size, weight);
    }
    return sized(QFontDatabase::systemFont(QFontDatabase::GeneralFont), size, weight);
}

QFont EditorFont::font(double size, QFont::Weight weight) const
{
    static QMutex mutex;
    static QHash<QString, QFont> cache;
    // Seventeen digits tell any two doubles apart, so nearly equal sizes don't share an entry. The
    // mono face at 14 points and normal weight gives "mono|14|400": the size asked for, not the
    // reduced one.
    const QString key = rawValue() + QLatin1Char('|') + QString::number(size, 'g', 17) + QLatin1Char('|')
        + QString::number(int(weight));
    // Held until the new face is stored. QMutex isn't recursive, so nothing called below may call
    // font() again.
    QMutexLocker lock(&mutex);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;

    QFont made;
    switch (m_case) {
    case avenir:
        made = installed(kSans) ? family(kSans, size, weight, QFont::SansSerif) : systemFont(size, weight);
        break;
    case system: made = systemFont(size, weight); break;
    case serif: made = systemFont(size, weight, FontDesign::serif); break;
    case rounded: made = systemFont(size, weight, FontDesign::rounded); break;
    // A request for 16 points makes a 14.72 point face.
    case mono: made = systemFont(size * 0.92, weight, FontDesign::monospaced); break;
    }
    cache.insert(key, made);
    return made;
}

// Hashes the same property that tells faces apart, so equal faces get equal hashes, as QHash
// requires.
size_t qHash(const EditorFont &font, size_t seed)
{
    return qHash(font.rawValue(), seed);
}
