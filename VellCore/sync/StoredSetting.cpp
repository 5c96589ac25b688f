/*
 * Maps settings to and from their rows, leaving the lookup to Records; fromRow reads by column
 * name, values() writes by position.
 */
#include "sync/StoredSetting.h"

#include "sync/LocalStoreRecord.h"
#include "sync/RowReader.h"

Result<std::optional<StoredSetting>> StoredSetting::fetch(const QString &key, Database &db)
{
    return Records::fetch<StoredSetting>(db, {key});
}

SqlValues StoredSetting::values() const
{
    // A column added to columns() needs its value at the same place here.
    return {key, value, SqlRow::seconds(modifiedAt), SqlRow::blob(systemFields), SqlRow::flag(needsUpload)};
}

StoredSetting StoredSetting::fromRow(RowReader &row)
{
    StoredSetting s;
    s.key = row.text("key");
    s.value = row.text("value");
    s.modifiedAt = row.date("modifiedAt");
    s.systemFields = row.optionalBlob("systemFields");
    s.needsUpload = row.flag("needsUpload");
    return s;
}
