// The values that cross the seam between the sync engine and a transport: zones, record names,
// field values with their kinds, the metadata a row keeps, the keyed form, and the checks an
// incoming record passes.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <cmath>
#include <limits>

#include "SyncSupport.h"
#include "sync/SyncError.h"
#include "sync/SyncLog.h"
#include "sync/SyncNaming.h"
#include "sync/SyncRecordFormat.h"
#include "sync/SyncRecordName.h"
#include "sync/SyncZone.h"

namespace {

// Text that doesn't parse gives an empty object, so a slip in a literal shows up as missing keys
// and not as a parse error.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// Through text and back, as the keyed form would travel.
Result<SyncRecord> roundTrip(const SyncRecord &record)
{
    // Going through bytes matters: JSON has one number type, so what keeps an int apart from a
    // double must be in the text itself, not in the QJsonObject.
    const QByteArray text = QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact);
    return SyncRecord::fromJson(QJsonDocument::fromJson(text).object());
}

} // namespace

TEST(SyncValues, ZoneStringsSplitAtTheLastBar)
{
    const QString trip = SyncZone::make("Trip", SyncZone::currentOwner);
    EXPECT_EQ(trip, "Trip|__defaultOwner__");
    EXPECT_EQ(SyncZone::parts(trip), (SyncZone::Parts{"Trip", "__defaultOwner__"}));
    // Only the last bar separates, so a zone's name may hold bars but its owner may not. A string
    // with no bar has no parts.
    EXPECT_EQ(SyncZone::parts("a|b|c"), (SyncZone::Parts{"a|b", "c"}));
    EXPECT_EQ(SyncZone::parts(""), std::nullopt);
    EXPECT_EQ(SyncZone::parts("VellZone"), std::nullopt);

    // Ownership isn't just a matter of the parts: the empty zone has none and is owned, while
    // "VellZone" has none either and isn't. With a bar, the owner alone decides, even when the
    // name before it is empty.
    const std::pair<const char *, bool> owned[] = {{"", true},
                                                   {"VellZone", false},
                                                   {"Trip|_xyz123", false},
                                                   {"|__defaultOwner__", true},
                                                   {"Trip|__defaultOwner__", true}};
    for (const auto &[zone, isOwned] : owned) {
        SCOPED_TRACE(zone);
        EXPECT_EQ(SyncZone::isOwned(zone), isOwned);
    }
}

TEST(SyncValues, RecordNamesNameTheirTypeAndKey)
{
    const QUuid id("{0f8e1c2a-5d3b-4e6f-8a9b-1c2d3e4f5a6b}");
    EXPECT_EQ(SyncRecordName::note(id), "Note:0F8E1C2A-5D3B-4E6F-8A9B-1C2D3E4F5A6B");
    // "Note:" is 5 characters and the UUID without braces 36, which makes 41. The UUID is in
    // capitals, and as names are compared as text, its letter case is part of the name.
    EXPECT_EQ(SyncRecordName::note(id).size(), 41);
    EXPECT_EQ(SyncRecordName::meta(id), "NoteMeta:0F8E1C2A-5D3B-4E6F-8A9B-1C2D3E4F5A6B");
    EXPECT_EQ(SyncRecordName::setting("view:board:1"), "Setting:view:board:1");
    // Record names split at the first colon, the other way round from zones, so a setting's key
    // may hold colons of its own. An empty type still splits; a name with no colon doesn't.
    EXPECT_EQ(SyncRecordName::split("Setting:view:board:1"), (SyncRecordName::Split{"Setting", "view:board:1"}));
    EXPECT_EQ(SyncRecordName::split(":x"), (SyncRecordName::Split{"", "x"}));
    EXPECT_EQ(SyncRecordName::split("Note"), std::nullopt);

    const QString a = SyncRecordName::attachment("assets/Plan/map.png");
    // "Attachment:" takes 11 characters and the shortened hash of the path 40. The path is hashed
    // with its letter case, so two paths that differ only in case get two records.
    EXPECT_EQ(a.size(), 51);
    EXPECT_EQ(a, SyncRecordName::attachment("assets/Plan/map.png"));
    EXPECT_NE(a, SyncRecordName::attachment("assets/plan/map.png"));
    EXPECT_EQ(a, "Attachment:" + LocalStore::hash(QStringLiteral("assets/Plan/map.png")).left(40));
    // Keyed: only the key's holders can make it, and the migration tells it from a plain one.
    const QByteArray key(32, 'k');
    const QString keyed = SyncRecordName::attachment("assets/Plan/map.png", key);
    // Here 64 characters follow the 11 of the prefix, and this length is what sets a keyed name
    // apart from a plain one. The first 40 differ from the plain hash as well, so cutting a keyed
    // name short doesn't give the plain one.
    EXPECT_EQ(keyed.size(), 75);
    EXPECT_NE(keyed, SyncRecordName::attachment("assets/Plan/map.png", QByteArray(32, 'l')));
    EXPECT_NE(keyed.mid(11, 40), a.mid(11));
    // A plain name needs the right prefix and exactly 40 characters in lowercase; the same hash in
    // capitals, one character short or under "Note:" is refused.
    for (const auto &[name, plain] :
         {std::pair{a, true}, std::pair{keyed, false}, std::pair{"Attachment:" + a.mid(11).toUpper(), false},
          std::pair{"Attachment:" + a.mid(11, 39), false}, std::pair{"Note:" + a.mid(11), false}})
        EXPECT_EQ(SyncRecordName::isPlainAttachment(name), plain) << name.toStdString();
    // Keys are held by zone, here only for the zone "". Once a naming is keyed, a zone without a
    // key gets no name at all and never falls back to the plain one; the naming without keys below
    // gives plain names in any zone.
    const SyncNaming named = SyncNaming::keyed({{"", key}});
    EXPECT_EQ(named.attachment("", "assets/Plan/map.png"), keyed);
    EXPECT_EQ(named.attachment("Trip|bob", "assets/Plan/map.png"), std::nullopt) << "no key, no name";
    EXPECT_TRUE(named.namesAttachment(a, "", "assets/Plan/map.png")) << "a plain name's deletion still lands";
    EXPECT_FALSE(named.namesAttachment(keyed, "", "assets/plan/map.png"));
    EXPECT_EQ(SyncNaming().attachment("Trip|bob", "assets/Plan/map.png"), a);
    EXPECT_EQ(SyncRecordName::sharedFolder("Trip|bob").size(), 53);

    // Without a given type, the part before the first colon becomes the type. A name with no colon
    // leaves it empty and is no error at this point; the check of incoming records is what refuses
    // an unknown kind.
    EXPECT_EQ(SyncRecord("Setting:theme", std::nullopt).type, "Setting");
    EXPECT_EQ(SyncRecord("nocolon", std::nullopt).type, "");
    EXPECT_EQ(SyncRecord("Note:x", QString("Other")).type, "Other"); // a given type is kept
}

TEST(SyncValues, AValueIsReadOnlyAsTheKindsItCanStandFor)
{
    // An int may stand for a flag, any value but 0 being true, and a double for a date, as seconds
    // since 1970. An int doesn't stand for a date, nor text for a flag.
    EXPECT_EQ(SyncValue::int_(0).bool_(), false);
    EXPECT_EQ(SyncValue::int_(-3).bool_(), true);
    EXPECT_EQ(SyncValue::string("true").bool_(), std::nullopt);
    EXPECT_EQ(SyncValue::double_(0).date(), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(SyncValue::int_(5).string(), std::nullopt);
    EXPECT_EQ(SyncValue::int_(5).date(), std::nullopt);

    // Kinds are never equal across, whatever their payloads.
    EXPECT_NE(SyncValue::int_(1), SyncValue::double_(1.0));
    EXPECT_NE(SyncValue::int_(1), SyncValue::bool_(true));
    EXPECT_NE(SyncValue::double_(1.0), SyncValue::bool_(true));
    EXPECT_EQ(SyncValue::double_(-0.0), SyncValue::double_(0.0));
    // Dates are compared as moments, so the same second in UTC and in local time is one value.
    EXPECT_EQ(SyncValue::date(QDateTime::fromSecsSinceEpoch(5, Qt::UTC)),
              SyncValue::date(QDateTime::fromSecsSinceEpoch(5, Qt::UTC).toLocalTime()));

    SyncRecord a("Note:x", std::nullopt);
    a.set("n", SyncValue::int_(1));
    SyncRecord b = a;
    // The system fields count when records are compared: two records with the same fields are
    // unequal while only one of them carries the blob.
    b.systemFields = QByteArray("s");
    EXPECT_NE(a, b);
    b.systemFields.reset();
    EXPECT_EQ(a, b);
    // Setting a field to nullopt clears it, after which it reads just like a field that was never
    // set.
    b.set("n", std::nullopt);
    EXPECT_EQ(b["n"], std::nullopt);
    EXPECT_EQ(b["never"], std::nullopt);
}

TEST(SyncValues, TheMetadataBlobKeepsTagAndFieldsOrNothing)
{
    const SyncRecordMetadata none;
    // Metadata with nothing in it is still one byte, 0xA0. That keeps it apart from an empty blob,
    // which the cases below refuse.
    EXPECT_EQ(none.encoded(), QByteArray("\xA0", 1)); // an empty map
    EXPECT_EQ(SyncRecordMetadata::decode(none.encoded()), none);

    // The length is given because the blob starts with a zero byte, at which a plain C string
    // would end.
    const SyncRecordMetadata full{QStringLiteral("t7"), QByteArray("\x00\xff", 2)};
    EXPECT_EQ(SyncRecordMetadata::decode(full.encoded()), full);
    const SyncRecordMetadata tagOnly{QStringLiteral("t7"), std::nullopt};
    EXPECT_EQ(SyncRecordMetadata::decode(tagOnly.encoded()), tagOnly);

    // Being valid CBOR isn't enough. "not cbor at all" happens to be some: 'n' is 0x6E, the head
    // of a text of 14 bytes, and 14 follow. It fails for not being a map, as the lone number 1
    // does. The last case is a map whose 12 bytes are 1 for the map, 1 for the key's head, 9 for
    // "changeTag" and 1 for the number 5.
    for (const QByteArray &bad : {QByteArray(), QByteArray("not cbor at all"), QByteArray("\x01", 1),
                                  QByteArray("\xA1\x69"
                                             "changeTag"
                                             "\x05",
                                             12)}) // a number for the tag
        EXPECT_EQ(SyncRecordMetadata::decode(bad), std::nullopt);
    EXPECT_EQ(SyncRecordMetadata::decode(std::nullopt), std::nullopt);
}

TEST(SyncValues, EveryKindSurvivesTheKeyedFormApart)
{
    SyncRecord r("Note:0F8E1C2A-5D3B-4E6F-8A9B-1C2D3E4F5A6B", std::nullopt, {}, QString("t12"),
                 QByteArray("\x00sys", 4), "Trip|bob");
    r.set("text", SyncValue::string(QString::fromUtf8("é \"quoted\"\n")));
    // These three fields hold the same amount in different kinds, so a form that wrote bare JSON
    // values could mix up at least the int and the double.
    r.set("int", SyncValue::int_(1));
    r.set("double", SyncValue::double_(1.0));
    r.set("bool", SyncValue::bool_(true));
    // The extremes of 64 bits lie beyond 2^53, where a double no longer holds every whole number.
    // Read back through a double, 9223372036854775807 would turn into 9223372036854775808.
    r.set("big", SyncValue::int_(std::numeric_limits<qint64>::max()));
    r.set("small", SyncValue::int_(std::numeric_limits<qint64>::min()));
    r.set("fraction", SyncValue::double_(0.1));
    // JSON has no number for infinity, so this value survives only if the form writes it in some
    // other way.
    r.set("infinite", SyncValue::double_(-std::numeric_limits<double>::infinity()));
    r.set("date", SyncValue::date(QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC)));
    r.set("bytes", SyncValue::data(QByteArray("\x00\x01\xfe", 3)));
    // Empty bytes are a value of their own and must not come back as a missing field.
    r.set("empty", SyncValue::data(QByteArray()));
    auto back = roundTrip(r);
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    EXPECT_EQ(back.value(), r);
    EXPECT_EQ(back.value()["int"]->kind(), SyncValue::Kind::int_);
    EXPECT_EQ(back.value()["double"]->kind(), SyncValue::Kind::double_);
    EXPECT_EQ(back.value()["bool"]->kind(), SyncValue::Kind::bool_);

    // A double that is no number keeps its kind too.
    SyncRecord nan("Setting:x", std::nullopt);
    nan.set("v", SyncValue::double_(std::numeric_limits<double>::quiet_NaN()));
    const auto nanBack = roundTrip(nan);
    ASSERT_TRUE(nanBack.ok());
    // NaN equals nothing, itself included, so the whole records can't be compared as above.
    // std::get throws if the value came back as another kind.
    EXPECT_TRUE(std::isnan(std::get<double>(nanBack.value()["v"]->payload())));

    // The form of one value, as written.
    EXPECT_EQ(QJsonDocument(SyncValue::int_(42).toJson()).toJson(QJsonDocument::Compact), "{\"int\":{\"_0\":42}}");

    const SyncDelete del{"Note:X", QString("t3"), std::nullopt, "Trip|bob"};
    EXPECT_EQ(SyncDelete::fromJson(del.toJson()).value(), del);
    // An unset optional is left out of the object altogether, not written as null.
    EXPECT_FALSE(del.toJson().contains("systemFields"));
    const SyncRef ref("Note:X", "");
    EXPECT_EQ(SyncRef::fromJson(ref.toJson()).value(), ref);
}

TEST(SyncValues, AValueOfTheWrongFormIsRefused)
{
    struct Case
    {
        const char *json;
        const char *error; // "" when it reads
    };
    // Only keys that name a kind are counted, and there must be exactly one. The payload is then
    // held to that kind strictly: 1 is no bool here, although an int value of 1 can be read as a
    // flag once it is in a record.
    const Case cases[] = {
        {R"({"int":{"_0":5}})", ""},
        {R"({"int":{"_0":5},"extra":true})", ""}, // keys of no kind are ignored
        {R"({})", "Invalid number of keys found, expected one."},
        {R"({"int":{"_0":5},"bool":{"_0":true}})", "Invalid number of keys found, expected one."},
        {R"({"int":{"_0":1.5}})", "The int value doesn't hold a whole number."},
        {R"({"int":{"_0":"5"}})", "The int value doesn't hold a whole number."},
        {R"({"bool":{"_0":1}})", "The bool value doesn't hold true or false."},
        {R"({"date":{"_0":"yesterday"}})", "The date value doesn't hold seconds since 1970."},
        {R"({"data":{"_0":"no base64!"}})", "The data value doesn't hold Base64 bytes."},
        {R"({"string":{"_0":null}})", "The string value doesn't hold text."},
        {R"({"string":{}})", "The string value has no \"_0\"."},
        {R"({"string":"x"})", "The string value has no \"_0\"."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const auto value = SyncValue::fromJson(json(c.json));
        // The error is compared for the rows that read too, where it must be empty; each of those
        // rows holds the int 5.
        EXPECT_EQ(value.error(), c.error);
        if (value.ok()) {
            EXPECT_EQ(value.value(), SyncValue::int_(5));
        }
    }

    // One bad field refuses the whole record, and says which.
    const auto record = SyncRecord::fromJson(json(
        R"({"name":"Note:A","type":"Note","zone":"","fields":{"body":{"string":{"_0":"x"}},"isTrashed":{"bool":{"_0":"no"}}}})"));
    ASSERT_FALSE(record.ok());
    EXPECT_TRUE(record.error().contains("isTrashed")) << record.error().toStdString();
    // The zone has to be present even when it is the empty one, since "" names a zone and a
    // missing key names none.
    EXPECT_FALSE(SyncRecord::fromJson(json(R"({"name":"Note:A","type":"Note","fields":{}})")).ok()); // no zone
    EXPECT_FALSE(
        SyncRecord::fromJson(json(R"({"name":"Note:A","type":"Note","zone":"","fields":{},"changeTag":7})")).ok());
}

TEST(SyncValues, AnIncomingRecordOfAnUnknownKindOrAWrongValueIsRefusedWithItsReason)
{
    const QString id = "Note:0F8E1C2A-5D3B-4E6F-8A9B-1C2D3E4F5A6B";
    // The type is passed separately from the name, which lets a case pair a "Setting:" name with
    // the type "Note".
    const auto record
        = [](const QString &name, const QString &type, const QString &field, const std::optional<SyncValue> &value) {
              SyncRecord r(name, type);
              r.set(field, value);
              return r;
          };
    struct Case
    {
        const char *name;
        SyncRecord record;
        QString refusal; // empty: accepted
    };
    // The accepted rows show the leeway: an int for a flag, a double for a date, and a field this
    // program doesn't know. In "a/../../b.md" the first ".." only undoes "a", the second climbs
    // out of the library. The largest file is 64 MiB, 64 * 1024 * 1024 = 67108864 bytes, and the
    // last row is one byte over.
    const Case cases[] = {
        {"a note", record(id, "Note", "body", SyncValue::string("text")), ""},
        {"a flag as an int", record(id, "Note", "isTrashed", SyncValue::int_(1)), ""},
        {"a date as a double", record(id, "Note", "modifiedAt", SyncValue::double_(5)), ""},
        {"a field nobody knows", record(id, "Note", "_by", SyncValue::string("bob")), ""},
        {"a share", record("cloudkit.zoneshare", "Share", "permission", SyncValue::string("readOnly")), ""},
        {"a setting with colons", record("Setting:view:a", "Setting", "value", SyncValue::string("{}")), ""},
        {"an unknown kind", record("Thing:1", "Thing", "x", SyncValue::int_(1)), "its kind \"Thing\" is unknown"},
        {"a body as a number", record(id, "Note", "body", SyncValue::int_(0)),
         "its field \"body\" holds int, not text"},
        {"a date as text", record(id, "Note", "createdAt", SyncValue::string("today")),
         "its field \"createdAt\" holds string, not a date"},
        {"a flag as a double",
         record("NoteMeta:0F8E1C2A-5D3B-4E6F-8A9B-1C2D3E4F5A6B", "NoteMeta", "pinned", SyncValue::double_(1)),
         "its field \"pinned\" holds double, not a flag"},
        {"a file as text", record("Attachment:abc", "Attachment", "file", SyncValue::string("png")),
         "its field \"file\" holds string, not bytes"},
        {"a date of a folder as bytes", record("SharedFolder:abc", "SharedFolder", "modifiedAt", SyncValue::data("x")),
         "its field \"modifiedAt\" holds data, not a date"},
        {"a name of another kind", record("Setting:x", "Note", "body", SyncValue::string("x")),
         "its name isn't one of a Note record"},
        {"a note without its UUID", record("Note:not-a-uuid", "Note", "body", SyncValue::string("x")),
         "its name holds no note's UUID"},
        {"a path out of the library", record(id, "Note", "relPath", SyncValue::string("a/../../b.md")),
         "its \"relPath\" leads out of the library"},
        {"an absolute mount", record("SharedFolder:abc", "SharedFolder", "mount", SyncValue::string("/etc")),
         "its \"mount\" leads out of the library"},
        {"a file bigger than a note may be",
         record("Attachment:abc", "Attachment", "file", SyncValue::data(QByteArray(67'108'865, 'x'))),
         "its field \"file\" holds 67108865 bytes, more than 67108864"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SyncRecordFormat::refusal(c.record).value_or(QString()), c.refusal);
        // Capturing covers the call to accept alone, and must be ended in each round before the
        // next begins. An accepted record logs nothing; a refused one logs a single line with the
        // same reason that refusal gave.
        testing::internal::CaptureStdout();
        const bool accepted = SyncRecordFormat::accept(c.record);
        const QString logged = QString::fromStdString(testing::internal::GetCapturedStdout());
        EXPECT_EQ(accepted, c.refusal.isEmpty());
        EXPECT_EQ(logged,
                  c.refusal.isEmpty()
                      ? QString()
                      : "[VellSync] refused the record " + c.record.name + " in zone \"\": " + c.refusal + "\n");
    }
}

TEST(SyncValues, ErrorsDescribeThemselvesByCase)
{
    EXPECT_EQ(SyncError::networkUnavailable().description(), "networkUnavailable");
    EXPECT_EQ(SyncError::other("boom").description(), "other(\"boom\")");
    SyncRecord server("Note:X", std::nullopt, {}, QString("t4"));
    EXPECT_TRUE(SyncError::serverRecordChanged(server).description().startsWith("serverRecordChanged("));
    EXPECT_EQ(SyncError::serverRecordChanged(server), SyncError::serverRecordChanged(server));
    // Errors of the same case are equal only when what they carry is equal too, here the server's
    // record.
    EXPECT_NE(SyncError::serverRecordChanged(server), SyncError::serverRecordChanged(SyncRecord("Note:Y", {})));
    EXPECT_NE(SyncError::other("a"), SyncError::other("b"));
    EXPECT_NE(SyncError::unknownItem(), SyncError::zoneNotFound());
}

TEST(SyncValues, TheSyncLogWritesOneLineWithItsPrefix)
{
    testing::internal::CaptureStdout();
    // The percent signs must come out as typed: used as a printf format, "%s" would read an
    // argument that was never passed.
    syncLog("fetched 3 records, 100% of them %s");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[VellSync] fetched 3 records, 100% of them %s\n");
}
