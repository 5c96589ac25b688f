#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Defaults.h"
#include "platform/VolatileDefaults.h"

TEST(Defaults, NewInMemoryStoreAnswersFallbacks)
{
    VolatileDefaults d;
    EXPECT_TRUE(d.value("k").isUndefined());
    EXPECT_FALSE(d.boolValue("k"));
    EXPECT_EQ(d.integerValue("k"), 0);
    EXPECT_EQ(d.doubleValue("k"), 0.0);
    EXPECT_FALSE(d.string("k").has_value());
}

TEST(Defaults, TypedReadsConvertOnlyNumbersAndTruthValues)
{
    VolatileDefaults d;
    d.setBool("b", true);
    EXPECT_EQ(d.integerValue("b"), 1);
    EXPECT_EQ(d.doubleValue("b"), 1.0);
    d.setDouble("x", 2.75);
    EXPECT_EQ(d.integerValue("x"), 2);
    EXPECT_TRUE(d.boolValue("x"));
    d.setInteger("i", 5);
    EXPECT_FALSE(d.string("i").has_value());
    EXPECT_EQ(d.stringValue("i", "fallback"), "fallback");
    d.setString("s", "YES");
    EXPECT_FALSE(d.boolValue("s"));
    EXPECT_TRUE(d.boolValue("s", true)); // wrong kind reads as the caller's default
    EXPECT_EQ(d.integerValue("s"), 0);

    d.setValue("list", QJsonArray{"a", "b"});
    EXPECT_EQ(d.stringList("list"), QStringList({"a", "b"}));
    EXPECT_TRUE(d.array("list").has_value());
    d.setValue("mixed", QJsonArray{"a", 1});
    EXPECT_FALSE(d.stringList("mixed").has_value());
    EXPECT_TRUE(d.array("mixed").has_value());

    d.setData("blob", QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(d.data("blob"), QByteArray("\x00\x01\xff", 3));
    EXPECT_FALSE(d.data("s").has_value());

    d.setValue("s", QJsonValue::Null);
    EXPECT_FALSE(d.contains("s"));
}

TEST(Defaults, InstancesDoNotShareValues)
{
    VolatileDefaults a, b;
    a.setString("k", "v");
    EXPECT_FALSE(b.contains("k"));
    EXPECT_FALSE(Defaults::standard().contains("k"));
}

TEST(Defaults, FilePersistsPrivatelyAndReloads)
{
    const QString path = VellTest::homeRoot() + "/config/Orlamere/settings.json";
    {
        Defaults d(path);
        QSignalSpy spy(&d, &Defaults::changed);
        d.setDouble("editorFontSize", 17);
        d.setDouble("editorFontSize", 17); // unchanged: no second signal, no write
        d.setString("theme", "paper");
        EXPECT_EQ(spy.count(), 2);
        EXPECT_EQ(spy.at(0).at(0).toString(), "editorFontSize");
    }
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    Defaults again(path);
    EXPECT_EQ(again.doubleValue("editorFontSize"), 17);
    EXPECT_EQ(again.stringValue("theme"), "paper");
}

TEST(Defaults, DamagedFileIsSetAsideNotOverwritten)
{
    const QString dir = VellTest::homeRoot() + "/damaged";
    VellTest::writeFile(dir + "/settings.json", "{ not json");
    Defaults d(dir + "/settings.json");
    d.setBool("k", true);
    const QStringList aside = QDir(dir).entryList({"settings.json.damaged-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(VellTest::readFile(dir + "/" + aside.first()), "{ not json");
}

TEST(Defaults, LaunchArgumentsShadowStoredValuesWithoutBeingWritten)
{
    const QString path = VellTest::homeRoot() + "/args/settings.json";
    Defaults d(path);
    d.setString("theme", "paper");
    d.setArguments({"-theme", "graphite", "-editorFontSize", "20", "-VellTestNotch", "YES", "-VellBackground",
                    "--ignored", "-name", "two words"});
    EXPECT_EQ(d.stringValue("theme"), "graphite");
    EXPECT_EQ(d.doubleValue("editorFontSize"), 20);
    EXPECT_TRUE(d.boolValue("VellTestNotch"));
    EXPECT_TRUE(d.boolValue("VellBackground"));
    EXPECT_EQ(d.stringValue("name"), "two words");
    EXPECT_EQ(d.dictionary().value("theme").toString(), "paper");
    Defaults reread(path);
    EXPECT_EQ(reread.stringValue("theme"), "paper");
}

TEST(Defaults, ReloadingFromAnotherFileAnnouncesOnlyWhatChanged)
{
    const QString first = VellTest::homeRoot() + "/first/settings.json";
    const QString second = VellTest::homeRoot() + "/second/settings.json";
    VellTest::writeFile(second, R"({"theme": "paper", "editorFontSize": 17})");
    Defaults d(first);
    d.setString("theme", "paper");
    d.setBool("wordCount", true);
    QSignalSpy spy(&d, &Defaults::changed);
    d.reload(second);
    QStringList announced;
    for (const QList<QVariant> &signal : spy)
        announced << signal.at(0).toString();
    announced.sort();
    EXPECT_EQ(announced, (QStringList{"editorFontSize", "wordCount"}));
    EXPECT_EQ(d.filePath(), second);
    EXPECT_FALSE(d.contains("wordCount"));

    // Writes go to the new file; the old one keeps what it had.
    d.setString("theme", "ember");
    EXPECT_EQ(Defaults(second).stringValue("theme"), "ember");
    EXPECT_EQ(Defaults(first).stringValue("theme"), "paper");
}
