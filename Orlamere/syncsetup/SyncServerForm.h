#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class SyncController;

// The rows of the Sync tab that say where the sync server is ("This computer" or a host and port,
// with the certificate to trust for a server that made its own) and which account to use there,
// with its password, which goes to the Secret Service only.
class SyncServerForm : public QWidget
{
    Q_OBJECT
public:
    SyncServerForm(SyncController &controller, QWidget *parent = nullptr);

    QComboBox *placeChoice() const { return m_place; }
    QLineEdit *hostField() const { return m_host; }
    QLineEdit *certificateField() const { return m_certificate; }
    QLineEdit *accountField() const { return m_account; }
    QLineEdit *passwordField() const { return m_password; }
    QPushButton *saveButton() const { return m_save; }
    QLabel *resultText() const { return m_result; }

    // Stores what the rows hold; answers the sentence shown under them.
    QString save();

private:
    void load();
    void placeChanged();

    SyncController &m_controller;
    QComboBox *m_place;
    QLineEdit *m_host;
    QSpinBox *m_port;
    QLineEdit *m_certificate;
    QPushButton *m_chooseCertificate;
    QLineEdit *m_account;
    QLineEdit *m_password;
    QPushButton *m_save;
    QLabel *m_result;
};
