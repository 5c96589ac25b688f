#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <optional>
#include <utility>

// The user's settings: typed values under text keys, kept in a JSON file that is rewritten
// atomically on every change. Launch arguments "-key value" form a domain above the file that is
// read but never written. Numbers and truth values read as each other (a stored true reads as 1);
// a value of any other wrong kind reads as the caller's fallback. Safe on any thread.
class Defaults : public QObject
{
    Q_OBJECT
public:
    // $XDG_CONFIG_HOME/Orlamere/settings.json, with the process's launch arguments.
    static Defaults &standard();
    static QString standardPath();

    explicit Defaults(const QString &filePath, QObject *parent = nullptr);
    ~Defaults() override;

    QString filePath() const { return m_path; }
    // Reads and writes the file at `filePath` from now on, as if made for it; every key whose value
    // changes is announced. Tests give the user's settings a fresh home this way, while whatever
    // holds these settings keeps holding them.
    void reload(const QString &filePath);

    // The value under the key (argument domain first), or undefined.
    QJsonValue value(const QString &key) const;
    bool contains(const QString &key) const;
    // Stores the value; null or undefined removes the key.
    void setValue(const QString &key, const QJsonValue &value);
    void remove(const QString &key);

    bool boolValue(const QString &key, bool fallback = false) const;
    qint64 integerValue(const QString &key, qint64 fallback = 0) const;
    double doubleValue(const QString &key, double fallback = 0.0) const;
    QString stringValue(const QString &key, const QString &fallback = QString()) const;

    std::optional<QString> string(const QString &key) const;
    std::optional<double> number(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const; // only a stored truth value
    std::optional<QJsonArray> array(const QString &key) const;
    std::optional<QStringList> stringList(const QString &key) const;
    std::optional<QJsonObject> object(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;

    void setBool(const QString &key, bool v) { setValue(key, v); }
    void setInteger(const QString &key, qint64 v) { setValue(key, double(v)); }
    void setDouble(const QString &key, double v) { setValue(key, v); }
    void setString(const QString &key, const QString &v) { setValue(key, v); }
    void setStringList(const QString &key, const QStringList &v) { setValue(key, QJsonArray::fromStringList(v)); }
    void setData(const QString &key, const QByteArray &bytes);

    // Launch arguments: "-key value" pairs; the value is read as JSON when it parses, "YES"/"NO"
    // as truth values, otherwise as text. A key without a value reads as true.
    void setArguments(const QStringList &arguments);

    // The stored values, without the argument domain.
    QJsonObject dictionary() const;

signals:
    void changed(const QString &key);

protected:
    struct InMemory
    {
    };
    Defaults(InMemory, QObject *parent);

private:
    void load();
    void persistLocked();

    mutable QMutex m_mutex;
    QJsonObject m_values;
    QJsonObject m_arguments;
    QString m_path;
    // The file the settings were read from or last written to: a link at the path is written
    // through only to it.
    std::optional<std::pair<quint64, quint64>> m_file;
};
