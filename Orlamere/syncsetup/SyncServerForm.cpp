/*
 * A settings form that chooses the sync server, checks its certificate and stores the address,
 * account and password. Saving a server on this computer goes straight from save to keep; another
 * computer's goes through checkServerCertificate and certificateArrived first, and reaches keep
 * only once its certificate is accepted. The settings live in Defaults, which the form reads back
 * to describe the certificate, while the password goes to the controller. Failures and successes
 * alike end in finish, which frees the button, shows the sentence and emits saved. Callbacks hold
 * the form weakly, since it may be closed while they wait.
 */
#include "syncsetup/SyncServerForm.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>

#include "platform/Defaults.h"
#include "sync/SyncController.h"
#include "syncserver/LocalSyncServer.h"
#include "syncserver/ServerCertificateProbe.h"
#include "syncserver/SyncServerNames.h"

namespace {

// Kept as one constant because the constructor's handler finds this sentence at the end of the
// result and cuts it off by its length. The leading space parts it from the sentence before.
const QString kTurnOnHint = QStringLiteral(" Turn on \u201cSync with the sync server\u201d above to begin.");

// Blocks until the user decides. Only a click on the trust button gives true; Cancel, Escape and
// closing the box all give false.
bool askToTrust(const QString &host, const ServerCertificateProbe &probe, QWidget *parent)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Trust This Sync Server?"),
                    QStringLiteral("Is this the certificate of your sync server at %1?").arg(host),
                    QMessageBox::NoButton, parent);
    box.setInformativeText(
        QStringLiteral("Its SHA-256 fingerprint:\n\n%1\n\nCompare it with the fingerprint that tobu sync-server init "
                       "(or status) printed on that computer. Trust it only when they are the same: Tobu then sends "
                       "your password to this server and, from then on, connects only while it shows this "
                       "certificate.")
            .arg(probe.fingerprint));
    QPushButton *trust = box.addButton(QStringLiteral("Trust This Certificate"), QMessageBox::AcceptRole);
    // Trusting takes a deliberate click: Return doesn't.
    box.setDefaultButton(box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
    box.exec();
    return box.clickedButton() == trust;
}

// Holds the one question that all forms ask. It is returned by reference so that setTrustQuestion
// can put another in its place.
SyncServerForm::TrustQuestion &trustQuestion()
{
    static SyncServerForm::TrustQuestion question = askToTrust;
    return question;
}

} // namespace

// An empty function brings the built-in question back, so there is always something to call when a
// certificate arrives.
void SyncServerForm::setTrustQuestion(TrustQuestion question)
{
    trustQuestion() = question ? std::move(question) : TrustQuestion(askToTrust);
}

SyncServerForm::SyncServerForm(SyncController &controller, QWidget *parent) : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("syncServerForm"));
    auto *form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    m_place = new QComboBox(this);
    // The other methods go by the index, 0 for this computer and 1 for another, so the order of
    // these two entries must stay.
    m_place->addItem(QStringLiteral("This computer"), SyncController::localServer);
    m_place->addItem(QStringLiteral("Another computer"), QString());
    form->addRow(QStringLiteral("Sync server"), m_place);
    m_host = new QLineEdit(this);
    m_host->setPlaceholderText(QStringLiteral("desktop.local or 192.168.1.20"));
    form->addRow(QStringLiteral("Address"), m_host);
    m_port = new QSpinBox(this);
    // Must come before load sets the port: a spin box starts out with a maximum of 99 and would
    // cut a larger port down to it.
    m_port->setRange(1, 65535);
    form->addRow(QStringLiteral("Port"), m_port);
    m_certificate = new QLabel(this);
    m_certificate->setWordWrap(true);
    m_certificate->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QStringLiteral("Certificate"), m_certificate);
    m_account = new QLineEdit(this);
    m_account->setPlaceholderText(LocalSyncServer::ownerAccount());
    form->addRow(QStringLiteral("Account"), m_account);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(QStringLiteral("Kept in the Secret Service"));
    form->addRow(QStringLiteral("Password"), m_password);
    m_save = new QPushButton(QStringLiteral("Use This Server"), this);
    m_result = new QLabel(this);
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(m_save);
    form->addRow(m_result);
    connect(m_place, &QComboBox::currentIndexChanged, this, &SyncServerForm::placeChanged);
    // Once sync is on, the sentence no longer asks for it.
    connect(&m_controller, &SyncController::changed, this, [this] {
        // Only the hint is cut, so the rest of the sentence stays. A result that doesn't end in it
        // is left alone.
        if (m_controller.isEnabled() && m_result->text().endsWith(kTurnOnHint))
            m_result->setText(m_result->text().chopped(kTurnOnHint.size()));
    });
    connect(m_save, &QPushButton::clicked, this, &SyncServerForm::save);
    connect(m_host, &QLineEdit::textChanged, this, &SyncServerForm::showCertificate);
    // Comes last because filling the fields fires the signals connected above, whose slots touch
    // the other widgets.
    load();
}

// Fills the form from the stored settings. An empty server counts as this computer. The password
// isn't read back, so its field stays empty even when one is kept.
void SyncServerForm::load()
{
    Defaults &d = Defaults::standard();
    const QString server = d.stringValue(SyncController::serverKey);
    const bool local = server.isEmpty() || server == SyncController::localServer;
    m_place->setCurrentIndex(local ? 0 : 1);
    m_host->setText(local ? QString() : server);
    // The port tobu sync-server init takes when it is free.
    m_port->setValue(int(d.integerValue(SyncController::portKey, LocalSyncServer::preferredPort)));
    m_account->setText(d.stringValue(SyncController::accountKey));
    // Called by hand because the combo box already stands at 0 after its first entry, and setting
    // 0 again sends no signal.
    placeChanged();
}

// Describes the certificate of the stored server, not of whatever is typed. It runs at each edit
// of the address, so the line changes as soon as the text stops matching the stored server, and
// changes back when it matches again.
void SyncServerForm::showCertificate()
{
    const Defaults &d = Defaults::standard();
    const QString fingerprint = d.stringValue(SyncController::fingerprintKey);
    const QString server = d.stringValue(SyncController::serverKey);
    const bool elsewhere = !server.isEmpty() && server != SyncController::localServer;
    // Starting from the form's own font undoes the fixed-width one when a fingerprint gives way to
    // a sentence.
    QFont shown = font();
    if (m_place->currentIndex() == 0) {
        m_certificate->setText(QStringLiteral("None needed: Tobu reaches it through its socket"));
    } else if (elsewhere && server == m_host->text().trimmed() && !fingerprint.isEmpty()) {
        m_certificate->setText(QStringLiteral("SHA-256 ") + fingerprint);
        shown = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // Nine tenths of the form's size, so 10 points become 9.
        shown.setPointSizeF(font().pointSizeF() * 0.9);
    } else if (elsewhere && server == m_host->text().trimmed()
               && d.stringValue(SyncController::certificateKey).isEmpty()) {
        // A stored server with neither a fingerprint nor a kept certificate is one that an
        // authority of this computer vouched for.
        m_certificate->setText(QStringLiteral("Checked against this computer\u2019s certificate authorities"));
    } else {
        m_certificate->setText(QStringLiteral("Shown for you to check when you click Use This Server"));
    }
    m_certificate->setFont(shown);
}

// Account and password stay open in both cases; only what leads to another computer is greyed out.
void SyncServerForm::placeChanged()
{
    const bool local = m_place->currentIndex() == 0;
    m_host->setEnabled(!local);
    m_port->setEnabled(!local);
    m_certificate->setEnabled(!local);
    showCertificate();
}

// The common end of each attempt. The certificate line is drawn again because the stored settings
// may have changed. The saved signal goes out for refusals too, so a listener has to go by the
// text and not take the signal for success.
void SyncServerForm::finish(const QString &said)
{
    m_save->setEnabled(true);
    m_result->setText(said);
    showCertificate();
    emit saved(said);
}

void SyncServerForm::save()
{
    const bool local = m_place->currentIndex() == 0;
    const QString host = m_host->text().trimmed();
    const QString account = m_account->text().trimmed();
    // Unlike the address and the account, the password isn't trimmed, since a space can be part of
    // it.
    const QByteArray password = m_password->text().toUtf8();
    // A server on this computer is reached through its socket, so there is no certificate to
    // check.
    if (local) {
        keep(SyncController::localServer, m_port->value(), account, password);
        return;
    }
    // These checks need no network, so a plain typing error is told before any connection is
    // tried.
    if (host.isEmpty()) {
        finish(QStringLiteral("Type the address of the sync server."));
        return;
    }
    if (!SyncServerNames::isHost(host)) {
        finish(QStringLiteral("\u201c%1\u201d is neither an address nor a host name.").arg(host));
        return;
    }
    if (account.isEmpty()) {
        finish(QStringLiteral("Type an account name for this server."));
        return;
    }
    // Nothing of the account goes to the server before its certificate was looked at.
    m_save->setEnabled(false);
    m_result->setText(QStringLiteral("Checking the server\u2019s certificate\u2026"));
    const int port = m_port->value();
    const QPointer<SyncServerForm> self(this);
    // The callback holds the values as they were at the click. Editing the fields while the check
    // runs doesn't change which server or account is then stored.
    m_controller.checkServerCertificate(host, port,
                                        [self, host, port, account, password](Result<ServerCertificateProbe> probe) {
                                            if (!self)
                                                return;
                                            if (probe)
                                                self->certificateArrived(host, port, account, password, *probe);
                                            else
                                                self->finish(probe.error());
                                        });
}

// Decides whether the certificate will do. Each refusal returns before the first setting is
// written, so the server in use until now stays as it was.
void SyncServerForm::certificateArrived(const QString &host, int port, const QString &account,
                                        const QByteArray &password, const ServerCertificateProbe &probe)
{
    Defaults &d = Defaults::standard();
    if (!probe.namesHost) {
        finish(QStringLiteral("The server\u2019s certificate doesn\u2019t name \u201c%1\u201d (it names %2), so Tobu "
                              "can\u2019t check it by that name: type one of those, or on that computer run tobu "
                              "sync-server listen with %1 among its names.")
                   .arg(host, probe.names.join(QStringLiteral(", "))));
        return;
    }
    // Both stay empty for a certificate that an authority of this computer vouches for. Storing
    // them empty below also clears what a self-signed server left behind.
    QString root;
    QString fingerprint;
    if (probe.trustedBySystem) {
        // An authority of this computer's vouches for it, and libpq checks it against them.
    } else if (!probe.selfSigned) {
        finish(QStringLiteral("The server\u2019s certificate is signed by an authority this computer doesn\u2019t "
                              "trust. Tobu trusts a sync server\u2019s own certificate, as tobu sync-server init makes "
                              "it, or one that an authority of this computer signed."));
        return;
    } else {
        const QString kept = d.stringValue(SyncController::certificateKey);
        // The question is skipped only when the fingerprint is the same, the kept file still
        // exists and the stored server is this very host. The same certificate under another
        // address is asked about again.
        const bool acceptedBefore = d.stringValue(SyncController::fingerprintKey) == probe.fingerprint
            && QFileInfo(kept).isFile() && d.stringValue(SyncController::serverKey) == host;
        if (acceptedBefore) {
            root = kept;
        } else {
            // Asked before the certificate is written to a file, so saying no leaves nothing
            // behind.
            if (!trustQuestion()(host, probe, window())) {
                finish(QStringLiteral("Nothing changed: the certificate wasn\u2019t trusted."));
                return;
            }
            const Result<QString> file = SyncController::keepTrustedCertificate(probe);
            if (!file) {
                finish(file.error());
                return;
            }
            root = *file;
        }
        fingerprint = probe.fingerprint;
    }
    // Stored ahead of keep, which may restart sync: by then the certificate settings must already
    // belong to the new server.
    d.setString(SyncController::certificateKey, root);
    d.setString(SyncController::fingerprintKey, fingerprint);
    keep(host, port, account, password);
}

// Stores the server and, if one was typed, the password, then has sync start on it. The
// certificate must be settled by now, as nothing here looks at it.
void SyncServerForm::keep(const QString &host, int port, const QString &account, const QByteArray &password)
{
    Defaults &d = Defaults::standard();
    const bool local = host == SyncController::localServer;
    d.setString(SyncController::serverKey, host);
    // For this computer the port is left alone, so the one last stored for another computer isn't
    // overwritten.
    if (!local)
        d.setInteger(SyncController::portKey, port);
    d.setString(SyncController::accountKey, account);
    // Asked only after the settings were written, and they stay written when there is no address
    // yet.
    if (!m_controller.serverAddress()) {
        finish(local ? QStringLiteral("There is no sync server on this computer yet: run \u201ctobu sync-server "
                                      "init\u201d in a terminal.")
                     : QStringLiteral("Type an account name for this server."));
        return;
    }
    // The field never shows a kept password, so leaving it empty means no change to it, and sync
    // starts again right away.
    if (password.isEmpty()) {
        finish(useServer(QString()));
        return;
    }
    // The keyring may take its time (or ask the user to unlock it): the form says so meanwhile,
    // and sync starts again on the server once the password is kept.
    m_password->clear();
    m_save->setEnabled(false);
    m_result->setText(QStringLiteral("Keeping the password in the Secret Service\u2026"));
    // A request to unlock the keyring can stay open for long, and the form may be gone by the time
    // it is answered.
    const QPointer<SyncServerForm> self(this);
    m_controller.setServerPassword(password, [self](bool kept) {
        if (!self)
            return;
        self->finish(kept ? self->useServer(QStringLiteral("The password is kept in the Secret Service. "))
                          : QStringLiteral("The password couldn\u2019t be kept in the Secret Service."));
    });
}

// Restarts sync on the stored server and returns the sentence to show, with the caller's text in
// front. With sync off the hint is added, and the constructor's handler takes it away once sync is
// on.
QString SyncServerForm::useServer(QString said)
{
    m_controller.serverChanged();
    said += QStringLiteral("Tobu syncs with this server.");
    if (!m_controller.isEnabled())
        said += kTurnOnHint;
    return said;
}
