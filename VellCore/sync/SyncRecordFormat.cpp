/*
 * Judges whether a record keeps to the form of its kind. The check runs from general limits on the
 * lengths of name and zone and the size of values to rules looked up by the record's type: the
 * shape of its name, the kinds of its fields and last its path. The first broken rule ends it and
 * comes back as a sentence fragment, which the accepting call puts in the log. A listed field that
 * is absent breaks no rule, so a record that passes may still lack fields its reader wants.
 */
#include "sync/SyncRecordFormat.h"

#include <QUuid>
#include <vector>

#include "platform/InsidePath.h"
#include "platform/ReadTextFile.h"
#include "sync/SyncLog.h"
#include "sync/SyncRecordName.h"

namespace {

enum class Wanted { text, flag, date, bytes };

struct FieldRule
{
    // Points to text the rule doesn't own; the tables below use literals, which last as long as
    // the program.
    const char *name;
    Wanted wanted;
};

using FieldRules = std::vector<FieldRule>;

struct KindRule
{
    QString type;
    // Whether the part of the name after the type must be a UUID.
    bool keyIsNoteID;
    FieldRules fields;
    const char *pathField = nullptr; // a path in the library, which must stay inside it
};

// The fields each kind carries and how they are read. Fields not listed (a transport's own,
// such as the author "_by") are ignored here and wherever records are read.
const std::vector<KindRule> &kinds()
{
    // Built on the first call and kept; C++ sees to it that this happens once even when threads
    // arrive together. Notes list "_by", so there it must be text, while in the other kinds it
    // goes unchecked.
    static const std::vector<KindRule> rules = {
        {SyncRecordName::noteType,
         true,
         {{"relPath", Wanted::text},
          {"title", Wanted::text},
          {"body", Wanted::text},
          {"createdAt", Wanted::date},
          {"modifiedAt", Wanted::date},
          {"contentHash", Wanted::text},
          {"isTrashed", Wanted::flag},
          {"isLocked", Wanted::flag},
          {"byName", Wanted::text},
          {"_by", Wanted::text}},
         "relPath"},
        {SyncRecordName::metaType,
         true,
         {{"noteID", Wanted::text},
          {"pinned", Wanted::flag},
          {"favorite", Wanted::flag},
          {"pinnedModifiedAt", Wanted::date},
          {"favoriteModifiedAt", Wanted::date}}},
        {SyncRecordName::settingType,
         false,
         {{"key", Wanted::text}, {"value", Wanted::text}, {"modifiedAt", Wanted::date}}},
        {SyncRecordName::attachmentType,
         false,
         {{"relPath", Wanted::text}, {"hash", Wanted::text}, {"file", Wanted::bytes}},
         "relPath"},
        {SyncRecordName::sharedFolderType,
         false,
         {{"zone", Wanted::text},
          {"mount", Wanted::text},
          {"title", Wanted::text},
          {"isOwner", Wanted::flag},
          {"modifiedAt", Wanted::date}},
         "mount"},
    };
    return rules;
}

// Kept apart from the kinds because a share record is judged by its fields alone, with no rule for
// its name or a path.
const FieldRules &shareFields()
{
    static const FieldRules fields
        = {{"title", Wanted::text},  {"permission", Wanted::text}, {"participants", Wanted::text},
           {"people", Wanted::text}, {"me", Wanted::text},         {"myName", Wanted::text}};
    return fields;
}

// An integer passes as a flag and a double as a date, whatever number they hold. An integer isn't
// taken for a date.
bool accepts(Wanted wanted, SyncValue::Kind kind)
{
    using K = SyncValue::Kind;
    switch (wanted) {
    case Wanted::text: return kind == K::string;
    case Wanted::flag: return kind == K::bool_ || kind == K::int_;
    case Wanted::date: return kind == K::date || kind == K::double_;
    case Wanted::bytes: return kind == K::data;
    }
    return false;
}

const char *wantedName(Wanted wanted)
{
    switch (wanted) {
    case Wanted::text: return "text";
    case Wanted::flag: return "a flag";
    case Wanted::date: return "a date";
    case Wanted::bytes: return "bytes";
    }
    return "";
}

// Reports the first mismatch in the table's order. A note whose "isTrashed" holds text is refused
// with a sentence ending in "not a flag".
std::optional<QString> fieldRefusal(const SyncRecord &record, const FieldRules &fields)
{
    for (const FieldRule &rule : fields) {
        const auto value = record[QLatin1String(rule.name)];
        if (value && !accepts(rule.wanted, value->kind()))
            return QStringLiteral("its field \"%1\" holds %2, not %3")
                .arg(QLatin1String(rule.name), SyncValue::kindName(value->kind()),
                     QLatin1String(wantedName(rule.wanted)));
    }
    return std::nullopt;
}

// A value bigger than a note file may be.
std::optional<QString> sizeRefusal(const SyncRecord &record)
{
    const qint64 most = SyncRecordFormat::maxValueBytes();
    // Goes through the record's own fields, not a rule table, so a field that no rule lists is
    // limited too.
    for (auto it = record.fields.constBegin(); it != record.fields.constEnd(); ++it) {
        // Stays 0 for kinds other than text and bytes, and for text too short to matter. Were the
        // limit 300, a text of 100 units would pass unmeasured, while one of 101 would be encoded
        // and counted.
        qint64 bytes = 0;
        if (const auto *text = std::get_if<QString>(&it->payload()))
            // UTF-8 takes at most three bytes per UTF-16 unit: only a long text is measured.
            bytes = text->size() * 3 > most ? text->toUtf8().size() : 0;
        else if (const auto *data = std::get_if<QByteArray>(&it->payload()))
            bytes = data->size();
        if (bytes > most)
            return QStringLiteral("its field \"%1\" holds %2 bytes, more than %3").arg(it.key()).arg(bytes).arg(most);
    }
    return std::nullopt;
}

// No field means the kind has no path. A value that isn't text passes here, because the check of
// field kinds, which must run first, has already refused it.
std::optional<QString> pathRefusal(const SyncRecord &record, const char *field)
{
    if (!field)
        return std::nullopt;
    const auto value = record[QLatin1String(field)];
    const std::optional<QString> path = value ? value->string() : std::nullopt;
    if (!path)
        return std::nullopt;
    if (path->size() > SyncRecordFormat::maxPathLength)
        return QStringLiteral("its \"%1\" is longer than %2 characters")
            .arg(QLatin1String(field))
            .arg(SyncRecordFormat::maxPathLength);
    if (!SyncRecordFormat::isInsidePath(*path))
        return QStringLiteral("its \"%1\" leads out of the library").arg(QLatin1String(field));
    return std::nullopt;
}

} // namespace

qint64 SyncRecordFormat::maxValueBytes()
{
    return maxTextFileBytes;
}

bool SyncRecordFormat::isInsidePath(const QString &path)
{
    // The empty path is the folder itself.
    return path.isEmpty() || InsidePath::isNormal(path);
}

std::optional<QString> SyncRecordFormat::refusal(const SyncRecord &record)
{
    if (record.name.size() > maxNameLength)
        return QStringLiteral("its name is longer than %1 characters").arg(maxNameLength);
    if (record.zone.size() > maxNameLength)
        return QStringLiteral("its zone is longer than %1 characters").arg(maxNameLength);
    if (auto tooBig = sizeRefusal(record))
        return tooBig;
    if (record.type == SyncRecordName::shareType)
        return fieldRefusal(record, shareFields());
    for (const KindRule &kind : kinds()) {
        if (record.type != kind.type)
            continue;
        const auto split = SyncRecordName::split(record.name);
        // The type and the name arrive separately and may disagree, so the type found in the name
        // must be the very one whose rules are being applied.
        if (!split || split->type != kind.type)
            return QStringLiteral("its name isn't one of a %1 record").arg(kind.type);
        // Text that doesn't parse gives the null UUID, so this one test refuses both malformed ids
        // and the null UUID itself.
        if (kind.keyIsNoteID && QUuid::fromString(split->id).isNull())
            return QStringLiteral("its name holds no note's UUID");
        if (auto wrong = fieldRefusal(record, kind.fields))
            return wrong;
        return pathRefusal(record, kind.pathField);
    }
    // Reached when no rule has the record's type. A new kind is refused until it has an entry in
    // the table of kinds.
    return QStringLiteral("its kind \"%1\" is unknown").arg(record.type);
}

bool SyncRecordFormat::accept(const SyncRecord &record)
{
    const std::optional<QString> reason = refusal(record);
    // Name and zone are cut because their length may be the very reason for the refusal. The three
    // texts go into one arg call, so a "%2" inside a name isn't taken for a placeholder.
    if (reason)
        syncLog(QStringLiteral("refused the record %1 in zone \"%2\": %3")
                    .arg(record.name.left(maxNameLength), record.zone.left(maxNameLength), *reason));
    return !reason;
}
