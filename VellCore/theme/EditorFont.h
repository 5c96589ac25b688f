#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <optional>

// The system font's designs, as a view or an editor typeface asks for them.
enum class FontDesign { standard, serif, rounded, monospaced };

// The five typefaces a user can choose for note text. The stored raw values are the product's own
// and never change; each maps to a family installed with the application's font packages, and
// the label names the family that is really drawn.
class EditorFont
{
public:
    enum Case { avenir, system, serif, rounded, mono };

    constexpr EditorFont(Case c = avenir) : m_case(c) { }

    // Exact, case-sensitive match of a raw value.
    static std::optional<EditorFont> fromRawValue(const QString &raw);
    static QList<EditorFont> allCases();

    Case value() const { return m_case; }
    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString label() const;

    // The face at `size` points (the mono face at 0.92 of it). Cached for the process: repeated
    // requests from restyling passes cost one lookup.
    QFont font(double size, QFont::Weight weight = QFont::Normal) const;

    // The desktop's own font in a design: standard is the desktop's interface font.
    static QFont systemFont(double size, QFont::Weight weight = QFont::Normal,
                            FontDesign design = FontDesign::standard);

    // The installed family a face maps to, before any fallback.
    QString preferredFamily() const;

    bool operator==(const EditorFont &other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

size_t qHash(const EditorFont &font, size_t seed = 0);
