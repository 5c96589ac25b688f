#pragma once

#include <QScrollArea>
#include <QString>

class QLabel;
class QLayout;
class QVBoxLayout;

// A settings page in the grouped style: sections, each an optional header, a rounded box of rows
// and an optional footer, in a scrolling column.
class SettingsForm : public QScrollArea
{
    Q_OBJECT
public:
    explicit SettingsForm(QWidget *parent = nullptr);

    struct Section
    {
        QLabel *header = nullptr;
        QVBoxLayout *rows = nullptr;
        QLabel *footer = nullptr;
    };
    Section addSection(const QString &header, const QString &footer = QString());
    // A row with a label at the leading edge and the control (or controls) after it.
    static void addLabelledRow(QVBoxLayout *rows, const QString &label, QWidget *control);
    static void addLabelledRow(QVBoxLayout *rows, const QString &label, QLayout *controls);
    // Caption text in the secondary colour (footers, details).
    static QLabel *caption(const QString &text, QWidget *parent, qreal points = 11);
    void addStretch();

private:
    QWidget *m_content;
    QVBoxLayout *m_column;
};
