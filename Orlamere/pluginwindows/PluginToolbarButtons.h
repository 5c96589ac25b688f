#pragma once

#include <QColor>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <optional>

class PluginHost;
class QHBoxLayout;

// The plug-ins' toolbar buttons in the editor pane: each runs its command for the note the pane
// shows. Follows the host's registrations.
class PluginToolbarButtons : public QWidget
{
    Q_OBJECT
public:
    explicit PluginToolbarButtons(PluginHost &host, QWidget *parent = nullptr);

    void setNote(const std::optional<QUuid> &note) { m_note = note; }
    void setInk(const QColor &ink);
    // The button's press: the first command of the item's plug-in with the item's command id,
    // run for the pane's note; nothing when there is none.
    void press(const QString &plugin, const QString &command);

private:
    void rebuild();

    PluginHost &m_host;
    QHBoxLayout *m_row;
    std::optional<QUuid> m_note;
    QColor m_ink;
    QTimer m_pending;
};
