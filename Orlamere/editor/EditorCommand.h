#pragma once

#include <QString>

// A command of the editor's text view, by the name the menus, the key layer and the command bar send
// ("qBold:", "qHeading2:" …). Commands travel by name, so a name converts to a command as it stands;
// one the view doesn't know is refused when performed.
class EditorCommand
{
public:
    EditorCommand(QString name) : m_name(std::move(name)) { }
    EditorCommand(const char *name) : m_name(QString::fromUtf8(name)) { }

    const QString &name() const { return m_name; }
    bool operator==(const EditorCommand &other) const = default;

private:
    QString m_name;
};
