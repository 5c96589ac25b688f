#include "syncsetup/SyncServerForm.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>

#include "platform/Defaults.h"
#include "sync/SyncController.h"
#include "syncserver/LocalSyncServer.h"

SyncServerForm::SyncServerForm(SyncController &controller, QWidget *parent) : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("syncServerForm"));
    auto *form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    m_place = new QComboBox(this);
    m_place->addItem(QStringLiteral("This computer"), SyncController::localServer);
    m_place->addItem(QStringLiteral("Another computer"), QString());
    form->addRow(QStringLiteral("Sync server"), m_place);
    m_host = new QLineEdit(this);
    m_host->setPlaceholderText(QStringLiteral("sync.example.org"));
    form->addRow(QStringLiteral("Address"), m_host);
    m_port = new QSpinBox(this);
    m_port->setRange(1, 65535);
    form->addRow(QStringLiteral("Port"), m_port);
    // A server with a certificate of its own (as `tobu sync-server init` makes one) is trusted
    // through that certificate; the system's authorities stand for the rest.
    auto *certificateRow = new QHBoxLayout;
    m_certificate = new QLineEdit(this);
    m_certificate->setPlaceholderText(QStringLiteral("The system\u2019s certificate authorities"));
    m_chooseCertificate = new QPushButton(QStringLiteral("Choose\u2026"), this);
    certificateRow->addWidget(m_certificate, 1);
    certificateRow->addWidget(m_chooseCertificate);
    form->addRow(QStringLiteral("Server certificate"), certificateRow);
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
    form->addRow(m_save);
    form->addRow(m_result);
    connect(m_place, &QComboBox::currentIndexChanged, this, &SyncServerForm::placeChanged);
    connect(m_chooseCertificate, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("The Sync Server\u2019s Certificate"),
                                                          m_certificate->text(),
                                                          QStringLiteral("Certificates (*.crt *.pem);;All Files (*)"));
        if (!file.isEmpty())
            m_certificate->setText(file);
    });
    connect(m_save, &QPushButton::clicked, this, [this] { m_result->setText(save()); });
    load();
}

void SyncServerForm::load()
{
    Defaults &d = Defaults::standard();
    const QString server = d.stringValue(SyncController::serverKey);
    const bool local = server.isEmpty() || server == SyncController::localServer;
    m_place->setCurrentIndex(local ? 0 : 1);
    m_host->setText(local ? QString() : server);
    m_port->setValue(int(d.integerValue(SyncController::portKey, 5432)));
    m_certificate->setText(d.stringValue(SyncController::certificateKey));
    m_account->setText(d.stringValue(SyncController::accountKey));
    placeChanged();
}

void SyncServerForm::placeChanged()
{
    const bool local = m_place->currentIndex() == 0;
    m_host->setEnabled(!local);
    m_port->setEnabled(!local);
    m_certificate->setEnabled(!local);
    m_chooseCertificate->setEnabled(!local);
}

QString SyncServerForm::save()
{
    Defaults &d = Defaults::standard();
    const bool local = m_place->currentIndex() == 0;
    const QString host = m_host->text().trimmed();
    if (!local && host.isEmpty())
        return QStringLiteral("Type the address of the sync server.");
    const QString certificate = m_certificate->text().trimmed();
    if (!local && !certificate.isEmpty()) {
        const QFileInfo file(certificate);
        if (!file.isAbsolute() || !file.isFile() || !file.isReadable())
            return QStringLiteral("The server\u2019s certificate file can\u2019t be read: ") + certificate;
    }
    d.setString(SyncController::serverKey, local ? SyncController::localServer : host);
    d.setInteger(SyncController::portKey, m_port->value());
    if (!local)
        d.setString(SyncController::certificateKey, certificate);
    d.setString(SyncController::accountKey, m_account->text().trimmed());
    if (!m_controller.serverAddress()) {
        return local ? QStringLiteral("There is no sync server on this computer yet: run \u201ctobu sync-server "
                                      "init\u201d in a terminal.")
                     : QStringLiteral("Type an account name for this server.");
    }
    if (m_password->text().isEmpty()) {
        m_controller.serverChanged();
        return QStringLiteral("Tobu syncs with this server.");
    }
    // The keyring may take its time (or ask the user to unlock it): the form says so meanwhile,
    // and sync starts again on the server once the password is kept.
    const QPointer<QLabel> result = m_result;
    m_controller.setServerPassword(m_password->text().toUtf8(), [this, result](bool kept) {
        if (kept)
            m_controller.serverChanged();
        if (result)
            result->setText(kept ? QStringLiteral("The password is kept in the Secret Service. Tobu syncs with this "
                                                  "server.")
                                 : QStringLiteral("The password couldn\u2019t be kept in the Secret Service."));
    });
    m_password->clear();
    return QStringLiteral("Keeping the password in the Secret Service\u2026");
}
