// One computer's sync for the test of two computers (two_computers_test.py): the sync controller
// with a mirrored folder, and the Sync tab's server rows, driven by JSON lines on standard input.
// Each line is a command; each gets one line back on standard output, when it is done.
//   {"op":"local"}                              the server on this computer, through its socket
//   {"op":"use","host":H,"port":P,"account":A,"password":W,"expect":F}
//                                               the Sync tab's rows filled and "Use This Server"
//                                               clicked; the certificate is trusted only when its
//                                               fingerprint is F
//   {"op":"start","folder":D}                   sync turned on with D as the synced folder
//   {"op":"status"} / {"op":"sync"}             how sync stands (after one more pass)
//   {"op":"quit"}
// The password is kept in memory, as the Secret Service would keep it.
#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QSpinBox>
#include <cstdio>
#include <unistd.h>

#include "platform/Defaults.h"
#include "platform/MemoryKeyStore.h"
#include "platform/Workers.h"
#include "sync/PostgresTransport.h"
#include "sync/SyncController.h"
#include "syncserver/ServerCertificateProbe.h"
#include "syncsetup/SyncServerForm.h"

namespace {

void answer(const QJsonObject &reply)
{
    const QByteArray line = QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

QJsonObject status(SyncController &sync)
{
    QJsonObject s;
    s[QStringLiteral("enabled")] = sync.isEnabled();
    s[QStringLiteral("pending")] = qint64(sync.pendingCount());
    s[QStringLiteral("notice")] = sync.notice().value_or(QString());
    s[QStringLiteral("detail")] = sync.errorDetail().value_or(QString());
    s[QStringLiteral("statusLine")] = sync.statusLine();
    s[QStringLiteral("passRunning")] = sync.isPassRunning();
    s[QStringLiteral("listening")] = sync.transport() && sync.transport()->isListening();
    s[QStringLiteral("lastSynced")] = sync.lastSynced() ? sync.lastSynced()->toString(Qt::ISODateWithMs) : QString();
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    KeyStore::setShared(std::make_shared<MemoryKeyStore>());
    SyncController sync(SyncController::defaultStorePath(), Defaults::standard());
    SyncServerForm form(sync);
    QStringList shown;
    QString expected;
    SyncServerForm::setTrustQuestion([&](const QString &, const ServerCertificateProbe &probe, QWidget *) {
        shown << probe.fingerprint;
        return probe.fingerprint == expected;
    });

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    const auto handle = [&](const QJsonObject &command) {
        const QString op = command.value(QStringLiteral("op")).toString();
        if (op == QLatin1String("local")) {
            Defaults::standard().setString(SyncController::serverKey, SyncController::localServer);
            answer({{QStringLiteral("ok"), sync.serverAddress().has_value()}});
        } else if (op == QLatin1String("use")) {
            expected = command.value(QStringLiteral("expect")).toString();
            form.placeChoice()->setCurrentIndex(1);
            form.hostField()->setText(command.value(QStringLiteral("host")).toString());
            form.portField()->setValue(command.value(QStringLiteral("port")).toInt());
            form.accountField()->setText(command.value(QStringLiteral("account")).toString());
            form.passwordField()->setText(command.value(QStringLiteral("password")).toString());
            shown.clear();
            auto *once = new QObject(&form);
            QObject::connect(&form, &SyncServerForm::saved, once, [&shown, once](const QString &said) {
                answer({{QStringLiteral("said"), said}, {QStringLiteral("shown"), QJsonValue::fromVariant(shown)}});
                once->deleteLater();
            });
            form.save();
        } else if (op == QLatin1String("start")) {
            sync.setMirroredFolder(command.value(QStringLiteral("folder")).toString());
            sync.setEnabled(true);
            answer(status(sync));
        } else if (op == QLatin1String("status")) {
            answer(status(sync));
        } else if (op == QLatin1String("sync")) {
            sync.syncNow(QStringLiteral("manual"));
            sync.waitForSync();
            answer(status(sync));
        } else if (op == QLatin1String("quit")) {
            sync.waitForSync();
            answer({{QStringLiteral("ok"), true}});
            app.quit();
        } else {
            answer({{QStringLiteral("error"), QStringLiteral("unknown command")}});
        }
    };
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        pending.append(buffer, qsizetype(got));
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            handle(QJsonDocument::fromJson(line).object());
        }
    });
    const int code = app.exec();
    Workers::shared().shutdown(Workers::quitBound);
    return code;
}
