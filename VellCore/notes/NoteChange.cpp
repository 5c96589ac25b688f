/*
 * Words a NoteChange as one short English phrase. summary() goes through the kinds of change in a
 * fixed order, quoting the lines of small groups through joined() and only counting edits and
 * removals.
 */
#include "NoteChange.h"

#include <QLocale>

#include <memory>
#include <unicode/listformatter.h>
#include <vector>

namespace {

// The lines joined as the user's language joins a short list ("a, b and c").
QString joined(const QStringList &items)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(QLocale().bcp47Name().toUtf8().constData());
    std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(locale, status));
    // Plain commas stand in when ICU can't supply a formatter, so the lines are still shown.
    if (U_FAILURE(status) || !formatter)
        return items.join(QStringLiteral(", "));
    std::vector<icu::UnicodeString> parts;
    parts.reserve(size_t(items.size()));
    // Both string types hold UTF-16, so the code units are copied without conversion.
    for (const QString &item : items)
        parts.emplace_back(reinterpret_cast<const char16_t *>(item.utf16()), int32_t(item.size()));
    icu::UnicodeString out;
    formatter->format(parts.data(), int32_t(parts.size()), out, status);
    if (U_FAILURE(status))
        return items.join(QStringLiteral(", "));
    // The buffer needn't end in a null, hence the explicit length.
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

} // namespace

QString NoteChange::summary() const
{
    QStringList parts;
    const std::pair<QStringList, const char *> named[]
        = {{addedLines(), "added"}, {completedLines(), "ticked off"}, {reopenedLines(), "unticked"}};
    for (const auto &[lines, verb] : named) {
        if (lines.isEmpty())
            continue;
        const QString v = QString::fromLatin1(verb);
        // Three lines give "added a, b and c", five "added 5 to-dos". Line text is concatenated,
        // so a "%1" in it stays literal.
        parts.append(lines.size() >= 4 ? QStringLiteral("%1 %2 to-dos").arg(v).arg(lines.size())
                                       : v + u' ' + joined(lines));
    }
    const qsizetype edits = editedLines().size();
    if (edits == 1)
        parts.append(QStringLiteral("edited a line"));
    else if (edits > 1)
        parts.append(QStringLiteral("edited %1 lines").arg(edits));
    // Zero adds no phrase.
    const qsizetype removals = removedLines().size();
    if (removals == 1)
        parts.append(QStringLiteral("removed a line"));
    else if (removals > 1)
        parts.append(QStringLiteral("removed %1 lines").arg(removals));
    return parts.join(QStringLiteral(", "));
}
