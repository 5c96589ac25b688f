// The highlighter's whole output for small notes, kept as text files: data/highlighter/NAME.md is the
// note ("‸" marks the caret, whose paragraph keeps its markup; without one all markup is hidden) and
// NAME.styled what the highlighter makes of it. A change of the styling shows as a diff of a file.
// VELL_UPDATE_FIXTURES=1 writes the files anew after a change of the look made on purpose.
#include "markdown/MarkdownHighlighter.h"

#include "TestSupport.h"

#include <QFont>
#include <gtest/gtest.h>

namespace {

// Turns a Markdown note into a plain text dump that can be compared with a stored file. styled
// takes out the caret mark, works out the active paragraph, runs the highlighter with fixed
// settings and picture sizes, and lists the result part by part; the small helpers give each value
// one text form. The test hands styled to checkFixtures, which pairs the md files with the styled
// ones. A change to the wording or order of the dump therefore touches every stored file.
const QChar caretMark(0x2038);

// Six significant digits keep rounding noise out of the dump: 350.5 stays "350.5", and a third
// becomes "0.333333".
QString number(double v)
{
    return QString::number(v, 'g', 6);
}

// Colours are written with their alpha, so a change of opacity alone shows. Of a brush only the
// colour is listed. String lists need their own case because QVariant::toString gives nothing for
// a list of several strings.
QString describe(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QBrush: return value.value<QBrush>().color().name(QColor::HexArgb);
    case QMetaType::QColor: return value.value<QColor>().name(QColor::HexArgb);
    case QMetaType::Double:
    case QMetaType::Float: return number(value.toDouble());
    case QMetaType::QStringList: return value.toStringList().join(u',');
    default: return value.toString();
    }
}

// Every property a format carries, by name where the name is known.
QString describe(const QTextFormat &format)
{
    static const QHash<int, QString> names = {
        {QTextFormat::FontCapitalization, "caps"},
        {QTextFormat::FontWordSpacing, "wordSpacing"},
        {QTextFormat::FontStyleName, "styleName"},
        {QTextFormat::FontStretch, "stretch"},
        {QTextFormat::FontUnderline, "fontUnderline"},
        {QTextFormat::FontOverline, "overline"},
        {QTextFormat::FontFixedPitch, "fixedPitch"},
        {QTextFormat::FontFamilies, "families"},
        {QTextFormat::FontPointSize, "size"},
        {QTextFormat::FontWeight, "weight"},
        {QTextFormat::FontItalic, "italic"},
        {QTextFormat::FontStrikeOut, "strike"},
        {QTextFormat::FontLetterSpacing, "spacing"},
        {QTextFormat::FontLetterSpacingType, "spacingType"},
        {QTextFormat::ForegroundBrush, "fg"},
        {QTextFormat::TextUnderlineStyle, "underline"},
        {QTextFormat::TextUnderlineColor, "underlineColor"},
        {QTextFormat::IsAnchor, "anchor"},
        {QTextFormat::AnchorHref, "href"},
        {MarkdownHighlighter::LinkProperty, "link"},
        {MarkdownHighlighter::StrikeColorProperty, "strikeColor"},
        {QTextFormat::LineHeight, "lineHeight"},
        {QTextFormat::LineHeightType, "lineHeightType"},
        {QTextFormat::BlockTopMargin, "top"},
        {QTextFormat::BlockBottomMargin, "bottom"},
        {QTextFormat::BlockLeftMargin, "left"},
        {QTextFormat::BlockRightMargin, "right"},
        {QTextFormat::TextIndent, "indent"},
    };
    QStringList parts;
    // The map is sorted by property number, which gives the parts the same order on each run.
    const QMap<int, QVariant> properties = format.properties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        // The font's own resolve mask says which font fields were set: the fields themselves are listed.
        if (it.key() == QTextFormat::FontStyleHint || it.key() == QTextFormat::FontStyleStrategy
            || it.key() == QTextFormat::FontKerning || it.key() == QTextFormat::FontHintingPreference)
            continue;
        // A property missing from the table is still listed, as p and its number, so a new one
        // cannot go unnoticed.
        parts.append(names.value(it.key(), QStringLiteral("p%1").arg(it.key())) + u'=' + describe(it.value()));
    }
    return parts.join(u' ');
}

// Written as start+length: {5, 3} becomes "5+3".
QString range(TextRange r)
{
    return QStringLiteral("%1+%2").arg(r.location).arg(r.length);
}

QString decorationKind(Decoration::Kind kind)
{
    // The number of the kind is the index here, so the names must keep the order of
    // Decoration::Kind, and a kind added there needs its name in the same place.
    static const char *const names[]
        = {"checkbox", "heading", "pill", "inlineCode", "mark", "codeBlock", "quote", "rule", "bullet"};
    return QString::fromLatin1(names[int(kind)]);
}

// What the highlighter makes of `source`: decorations, pictures, tables, then the formats of every
// run of characters with the same attributes and the paragraph format of every line.
QString styled(const QString &source)
{
    QString text = source;
    // Without a caret mark this stays as it is, and no paragraph is active.
    TextRange active{Ranges::notFound, 0};
    if (const qsizetype caret = text.indexOf(caretMark); caret >= 0) {
        // The mark goes first, so that all ranges count in the text the highlighter sees. Only the
        // first mark is removed.
        text.remove(caret, 1);
        qsizetype a = caret, b = caret;
        while (a > 0 && text[a - 1] != u'\n')
            --a;
        while (b < text.size() && text[b] != u'\n')
            ++b;
        // The paragraph includes its line break, if it has one. With the caret in "abc" of
        // "abc\nd", a is 0 and b is 3, giving {0, 4}; on the last line the size of the text caps
        // the end.
        active = {a, qMin<qsizetype>(b + 1, text.size()) - a};
    }
    MarkdownHighlighter h(EditorStyle{Theme::paper(), EditorFont::avenir, 16, 1.4, 720, true, true});
    h.noteTitles = {QStringLiteral("known note")};
    h.noteFile = QStringLiteral("/notes/Note.md");
    // Sizes come from the URL alone and no picture is loaded. A name ending in waiting.png stands
    // for a picture whose size is not known yet.
    h.imageSize = [](const QUrl &url) -> std::optional<QSizeF> {
        if (url.path().endsWith(QLatin1String("waiting.png")))
            return std::nullopt;
        return QSizeF(800, 400);
    };
    h.diagramSize = [](const QString &) -> std::optional<QSizeF> {
        return QSizeF(1200, 300);
    };
    StyledText s(text);
    // highlight fills s with formats and returns the decorations; the pictures, diagrams and
    // tables are read from h afterwards, so this call has to come before them.
    const QList<Decoration> decorations = h.highlight(s, active);

    QStringList out;
    for (const Decoration &d : decorations) {
        QString line = QStringLiteral("decoration ") + decorationKind(d.kind) + u' ' + range(d.range) + u' '
            + VellTest::quoted(QStringView(text).mid(d.range.location, d.range.length));
        if (d.kind == Decoration::Kind::checkbox)
            line += d.done ? QLatin1String(" done") : QLatin1String(" open");
        if (d.kind == Decoration::Kind::heading)
            line += QStringLiteral(" level %1").arg(d.level);
        out.append(line);
    }
    for (const auto &image : h.images())
        out.append(QStringLiteral("image %1 %2 %3x%4%5")
                       .arg(range(image.range), image.url.toString(), number(image.size.width()),
                            number(image.size.height()), image.revealed ? QStringLiteral(" revealed") : QString()));
    // All values go into one arg call, which fills the places in a single pass, so a "%1" inside a
    // diagram's source is not taken for a place to fill.
    for (const auto &diagram : h.diagrams())
        out.append(QStringLiteral("diagram %1 %2x%3 %4")
                       .arg(range(diagram.range), number(diagram.size.width()), number(diagram.size.height()),
                            VellTest::quoted(diagram.source)));
    for (const MarkdownTable &table : h.tables()) {
        QStringList widths;
        for (qreal w : table.columnWidths)
            widths.append(number(w));
        out.append(QStringLiteral("table %1 rows %2%3 widths %4")
                       .arg(range(table.range))
                       .arg(table.rows.size())
                       .arg(table.rendered ? QStringLiteral(" rendered") : QString(), widths.join(u',')));
    }
    // Neighbouring runs with equal attributes are joined first; otherwise the dump would also show
    // how the highlighter happened to divide its work.
    s.coalesce();
    const auto &runs = s.runs();
    for (auto it = runs.cbegin(); it != runs.cend(); ++it) {
        // A run stores only its start, so it ends where the next begins or at the end of the text:
        // starts 0 and 5 in nine units give 0+5 and 5+4.
        const qsizetype end = std::next(it) == runs.cend() ? text.size() : std::next(it)->first;
        out.append(QStringLiteral("run ") + range({it->first, end - it->first}) + u' '
                   + VellTest::quoted(QStringView(text).mid(it->first, end - it->first)) + u' '
                   + describe(it->second.format));
    }
    qsizetype line = 0;
    // The bound includes text.size(), so an empty note still lists paragraph 0, and "a\n" lists a
    // second, empty paragraph at position 2. After a line without a break, start becomes size + 1
    // and the loop ends.
    for (qsizetype start = 0; start <= text.size(); ++line) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        out.append(QStringLiteral("paragraph %1 ").arg(line) + describe(s.at(start).paragraph));
        start = end + 1;
    }
    return out.join(u'\n') + u'\n';
}

} // namespace

TEST(HighlighterFixtures, OutputEqualsTheFiles)
{
    // VELL_TEST_DATA has to be a string literal, since it is joined to the folder name at compile
    // time.
    VellTest::checkFixtures(QStringLiteral(VELL_TEST_DATA "/highlighter"), QStringLiteral("md"),
                            QStringLiteral("styled"), &styled);
}
