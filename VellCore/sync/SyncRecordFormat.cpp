#include "sync/SyncRecordFormat.h"

#include <QUuid>
#include <vector>

#include "sync/SyncLog.h"
#include "sync/SyncRecordName.h"

namespace {

enum class Wanted { text, flag, date, bytes };

struct FieldRule
{
    const char *name;
    Wanted wanted;
};

using FieldRules = std::vector<FieldRule>;

struct KindRule
{
    QString type;
    bool keyIsNoteID;
    FieldRules fields;
};

// The fields each kind carries and how they are read. Fields not listed (a transport's own,
// such as the author "_by") are ignored here and wherever records are read.
const std::vector<KindRule> &kinds()
{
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
          {"_by", Wanted::text}}},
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
         {{"relPath", Wanted::text}, {"hash", Wanted::text}, {"file", Wanted::bytes}}},
        {SyncRecordName::sharedFolderType,
         false,
         {{"zone", Wanted::text},
          {"mount", Wanted::text},
          {"title", Wanted::text},
          {"isOwner", Wanted::flag},
          {"modifiedAt", Wanted::date}}},
    };
    return rules;
}

const FieldRules &shareFields()
{
    static const FieldRules fields
        = {{"title", Wanted::text},  {"permission", Wanted::text}, {"participants", Wanted::text},
           {"people", Wanted::text}, {"me", Wanted::text},         {"myName", Wanted::text}};
    return fields;
}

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

} // namespace

std::optional<QString> SyncRecordFormat::refusal(const SyncRecord &record)
{
    if (record.type == SyncRecordName::shareType)
        return fieldRefusal(record, shareFields());
    for (const KindRule &kind : kinds()) {
        if (record.type != kind.type)
            continue;
        const auto split = SyncRecordName::split(record.name);
        if (!split || split->type != kind.type)
            return QStringLiteral("its name isn't one of a %1 record").arg(kind.type);
        if (kind.keyIsNoteID && QUuid::fromString(split->id).isNull())
            return QStringLiteral("its name holds no note's UUID");
        return fieldRefusal(record, kind.fields);
    }
    return QStringLiteral("its kind \"%1\" is unknown").arg(record.type);
}

bool SyncRecordFormat::accept(const SyncRecord &record)
{
    const std::optional<QString> reason = refusal(record);
    if (reason)
        syncLog(QStringLiteral("refused the record %1 in zone \"%2\": %3").arg(record.name, record.zone, *reason));
    return !reason;
}
