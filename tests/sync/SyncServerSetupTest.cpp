/*
 * Checks the way from the words a user types to the files that start a sync server. The words are
 * parsed into host names and addresses, which feed both the server's listen setting and a
 * self-signed certificate. The service unit and the autostart entry are built as text and compared
 * as strings, so no server is started here.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "syncserver/SyncServerCluster.h"
#include "syncserver/SyncServerNames.h"
#include "syncserver/SyncServerService.h"
#include "syncserver/TlsCertificate.h"

TEST(SyncServerNames, TakesOnlyNamesACertificateCanCarry)
{
    struct Row
    {
        const char *name;
        QStringList words;
        QStringList hostNames;
        QStringList addresses;
        const char *refusal; // part of the sentence; null when taken
    };
    const Row rows[] = {
        {"names and addresses in order",
         {"Desktop.Lan.", "192.168.1.20", "fd00::0:7", "nas"},
         {"desktop.lan", "nas"},
         {"192.168.1.20", "fd00::7"},
         nullptr},
        {"the loopback is always there", {"localhost", "127.0.0.1", "::1", "127.0.0.2"}, {}, {}, nullptr},
        {"repeats once", {"nas", "NAS", "10.0.0.1", "10.0.0.1"}, {"nas"}, {"10.0.0.1"}, nullptr},
        {"every address", {"0.0.0.0"}, {}, {}, "every address"},
        {"every IPv6 address", {"::"}, {}, {}, "every address"},
        {"a wildcard", {"*.lan"}, {}, {}, "every name"},
        {"a scope", {"fe80::1%eth0"}, {}, {}, "scope"},
        {"a short address", {"192.168.1"}, {}, {}, "neither an address nor a host name"},
        {"a space inside", {"my desktop"}, {}, {}, "neither"},
        {"a quote", {"a'b"}, {}, {}, "neither"},
        {"a hyphen at the end", {"desk-"}, {}, {}, "neither"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = SyncServerNames::parse(row.words);
        if (row.refusal) {
            // ASSERT, because the error read next exists only when parsing failed. A failure here
            // ends the whole test, so later rows stay unchecked.
            ASSERT_FALSE(parsed);
            EXPECT_TRUE(parsed.error().contains(QString::fromUtf8(row.refusal))) << parsed.error().toStdString();
            continue;
        }
        ASSERT_TRUE(parsed) << parsed.error().toStdString();
        EXPECT_EQ(parsed->hostNames, row.hostNames);
        EXPECT_EQ(parsed->addresses, row.addresses);
        // What the server is told to listen on reads back as the same names.
        EXPECT_EQ(SyncServerNames::fromListenAddresses(parsed->listenAddresses()), *parsed);
    }
}

TEST(SyncServerNames, TheCertificateNamesTheLoopbackAndEveryNameGiven)
{
    const auto names = SyncServerNames::parse(
        {QStringLiteral("desktop.lan"), QStringLiteral("192.168.1.20"), QStringLiteral("fd00::7")});
    ASSERT_TRUE(names);
    const auto made = TlsCertificate::selfSigned(names->certificateHostNames(), names->certificateAddresses(), 30);
    ASSERT_TRUE(made);
    const TlsCertificate::Names named = TlsCertificate::names(made->certificate);
    EXPECT_EQ(named.hostNames, (QStringList{"localhost", "desktop.lan"}));
    EXPECT_EQ(named.addresses, (QStringList{"127.0.0.1", "::1", "192.168.1.20", "fd00::7"}));
    // Matching ignores letter case, a final dot and the spelling of an IPv6 address. Part of a
    // name is no match, so "desktop" and "lan" fail below.
    for (const char *host : {"DESKTOP.lan.", "localhost", "192.168.1.20", "fd00:0::7", "::1"})
        EXPECT_TRUE(TlsCertificate::namesHost(made->certificate, QString::fromLatin1(host))) << host;
    for (const char *host : {"desktop", "lan", "192.168.1.21", "other.lan"})
        EXPECT_FALSE(TlsCertificate::namesHost(made->certificate, QString::fromLatin1(host))) << host;
    EXPECT_TRUE(TlsCertificate::isSelfSigned(made->certificate));
    // Rebuilds the PEM from its own body. With 20 Base64 lines the text has 22 line ends, so
    // mid(1, 20) drops the BEGIN and END lines; this counts on a line end after END.
    EXPECT_EQ(TlsCertificate::fingerprint(TlsCertificate::pemOfDer(QByteArray::fromBase64(
                  made->certificate.split('\n').mid(1, made->certificate.count('\n') - 2).join()))),
              TlsCertificate::fingerprint(made->certificate));
}

// Paths as a user's folders may have them reach PostgreSQL and the autostart's program as they are.
TEST(SyncServerService, TheServiceFilesCarryPathsAsTheyAre)
{
    const QString odd = QStringLiteral("/home/a b/100% \"sure\" $HOME \\x");
    EXPECT_EQ(SyncServerService::unitArgument(odd), QStringLiteral("\"/home/a b/100%% \\\"sure\\\" $$HOME \\\\x\""));
    // Two layers of escaping apply in a desktop entry: quoting the argument puts a backslash
    // before a quote, a dollar or a backslash, then the string value doubles each backslash. So
    // one backslash in the path ends as four, while a percent sign is only doubled.
    EXPECT_EQ(SyncServerService::desktopArgument(odd),
              QStringLiteral("\"/home/a b/100%% \\\\\"sure\\\\\" \\\\$HOME \\\\\\\\x\""));

    SyncServerCluster::Setup setup;
    setup.folder = QStringLiteral("/home/a b/.local/share/Orlamere/SyncServer");
    const QString unit = QString::fromUtf8(SyncServerService::unitText(SyncServerCluster(setup)));
    EXPECT_TRUE(unit.contains(QStringLiteral("\nExecStart=\"") + SyncServerCluster::programFolder()
                              + QStringLiteral("/postgres\" -D \"/home/a b/.local/share/Orlamere/SyncServer/data\"\n")))
        << unit.toStdString();
    // The line ends on both sides make each match a whole line, so a longer value can't pass.
    // SIGINT asks PostgreSQL for its fast shutdown, which doesn't wait for clients to leave.
    for (const char *line : {"\nType=notify\n", "\nRuntimeDirectory=tobu-sync\n", "\nRuntimeDirectoryMode=0700\n",
                             "\nKillSignal=SIGINT\n", "\nWantedBy=default.target\n"})
        EXPECT_TRUE(unit.contains(QString::fromLatin1(line))) << line;
    const QString entry = QString::fromUtf8(
        SyncServerService::autostartText({QStringLiteral("/opt/my tobu/tobu-sync-server"), QStringLiteral("start")}));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=\"/opt/my tobu/tobu-sync-server\" \"start\"\n")))
        << entry.toStdString();
}
