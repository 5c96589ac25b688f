#pragma once

#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class SyncController;
struct ServerCertificateProbe;

// The rows of the Sync tab that say where the sync server is ("This computer", or a host and port
// on another computer) and which account to use there, with its password, which goes to the
// Secret Service only. A server on another computer is trusted on first use: its certificate's
// fingerprint is shown for the user to compare with what its owner was shown, before the password
// or anything else goes to it, and from then on only that certificate is taken.
class SyncServerForm : public QWidget
{
    Q_OBJECT
public:
    SyncServerForm(SyncController &controller, QWidget *parent = nullptr);

    QComboBox *placeChoice() const { return m_place; }
    QLineEdit *hostField() const { return m_host; }
    QSpinBox *portField() const { return m_port; }
    QLabel *certificateText() const { return m_certificate; }
    QLineEdit *accountField() const { return m_account; }
    QLineEdit *passwordField() const { return m_password; }

    // Stores what the rows hold, for a server on another computer once its certificate was
    // fetched and trusted; the sentence to show under the rows is set when it ends.
    void save();

    // Asks whether to trust a certificate shown for the first time (tests answer themselves).
    using TrustQuestion = std::function<bool(const QString &host, const ServerCertificateProbe &, QWidget *parent)>;
    static void setTrustQuestion(TrustQuestion question);

signals:
    // save() ended, with what resultText() shows.
    void saved(const QString &said);

private:
    void load();
    void placeChanged();
    void showCertificate();
    void finish(const QString &said);
    // What to do with the certificate a server elsewhere showed.
    void certificateArrived(const QString &host, int port, const QString &account, const QByteArray &password,
                            const ServerCertificateProbe &probe);
    // Keeps where the server is and the account, then the password (in the background: the
    // keyring may take its time), and finishes with what to tell.
    void keep(const QString &host, int port, const QString &account, const QByteArray &password);
    // Sync starts again on the server; answers `said` with what to tell of it.
    QString useServer(QString said);

    SyncController &m_controller;
    QComboBox *m_place;
    QLineEdit *m_host;
    QSpinBox *m_port;
    QLabel *m_certificate;
    QLineEdit *m_account;
    QLineEdit *m_password;
    QPushButton *m_save;
    QLabel *m_result;
};
