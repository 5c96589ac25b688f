/*
 * Moves agents' setups from the server name "vell" to "tobu". `runOnce` checks the flag and the
 * companion, then a worker sets the flag, finds the locations and lets one Migration go through
 * each harness folder. Server and hook entries are judged by `isCompanionCommand`, scripts and
 * skills by their fixed names. Every change to a setup ends in `writeSetupText` or
 * `removeSetupItem`, which check where the path really leads and add to the shared outcome, so its
 * lists follow the order of the work. A server list, config or hooks file with nothing to change
 * is not written.
 */
#include "HarnessMigration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/FileIO.h"
#include "platform/Workers.h"

#include <unistd.h>

namespace HarnessMigration {

namespace {

// Server entries move from the old name to the new one, but `isCompanionCommand` accepts both as a
// program name, so a hook that already starts "tobu" elsewhere is pointed at the current tool too.
const QString oldName = QStringLiteral("vell");
const QString newName = QStringLiteral("tobu");
const QByteArray oldTable = "[mcp_servers.vell]";
const QByteArray newTable = "[mcp_servers.tobu]";
// Tables below the old server's own ("[mcp_servers.vell.env]") belong to it.
const QByteArray oldSubTable = "[mcp_servers.vell.";
const QByteArray newSubTable = "[mcp_servers.tobu.";
const QString bundleIdentifier = QStringLiteral("fm.dral.orlamere");

bool existsOnDisk(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Where a path really leads: the nearest part of it that exists with every link resolved, the
// rest as written. A link that points nowhere stays itself, as a write would replace it.
QString realLocation(const QString &path)
{
    // The recursion climbs until a part exists. If "/home/ann/.codex" links to "/data/codex" and
    // has no "skills" yet, "/home/ann/.codex/skills/tobu" becomes "/data/codex/skills/tobu".
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    const QString parent = info.absolutePath();
    // The root is its own parent; without this stop the recursion would not end.
    if (parent == info.absoluteFilePath())
        return parent;
    return QDir::cleanPath(realLocation(parent) + QLatin1Char('/') + info.fileName());
}

bool isInside(const QString &path, const QString &root)
{
    // The slash keeps "/home/ann2" from counting as inside "/home/ann". A root that already ends
    // in one, such as "/", gets no second.
    return path == root || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

// FileIO's messages name the file; the problem sentences name it already and want the reason.
QString reasonOf(const QString &message)
{
    // The three characters skipped are the closing quote, the colon and the space. A message
    // without them is used whole.
    const qsizetype at = message.indexOf(QStringLiteral("”: "));
    return at < 0 ? message : message.mid(at + 3);
}

// Spaces and tabs only: the other white space of a line belongs to the user's text.
QByteArray trimBlanks(const QByteArray &line)
{
    qsizetype from = 0;
    qsizetype to = line.size();
    while (from < to && (line[from] == ' ' || line[from] == '\t'))
        ++from;
    while (to > from && (line[to - 1] == ' ' || line[to - 1] == '\t'))
        --to;
    return line.mid(from, to - from);
}

// Gives the value of a "key = value" line without its outer quotes, or none when the line sets
// another key. `command = "/opt/vell"` gives /opt/vell, while "command_timeout = 5" has "_timeout"
// where the equals sign must come and gives none.
std::optional<QByteArray> tomlValue(const QByteArray &line, const QByteArray &key)
{
    const QByteArray trimmed = trimBlanks(line);
    if (!trimmed.startsWith(key) || !trimBlanks(trimmed.mid(key.size())).startsWith('='))
        return std::nullopt;
    const qsizetype equals = trimmed.indexOf('=');
    QByteArray value = trimBlanks(trimmed.mid(equals + 1));
    qsizetype from = 0;
    qsizetype to = value.size();
    while (from < to && value[from] == '"')
        ++from;
    while (to > from && value[to - 1] == '"')
        --to;
    return value.mid(from, to - from);
}

QByteArray tomlBasicString(const QString &text)
{
    // Backslashes are doubled before quotes are escaped; the other way round, the backslash put
    // before a quote would be doubled as well.
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return '"' + escaped.toUtf8() + '"';
}

QString jsStringLiteral(const QString &text)
{
    // The JSON writer takes an array or object, not a bare string, so the text goes in as a list
    // of one and the brackets are cut off again: ["/opt/tobu"] becomes "/opt/tobu" with its quotes
    // and escapes.
    const QByteArray list = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    if (list.size() < 2)
        return QStringLiteral("\"\"");
    return QString::fromUtf8(list.mid(1, list.size() - 2));
}

// The words and where each one ends in the command, so a rewrite can keep what follows a word.
struct Words
{
    QStringList words;
    QList<qsizetype> ends;
};

// Splits at spaces and tabs outside quotes. Quoted and bare parts that touch form one word, so a"b
// c"d is the single word ab cd. A quote left open runs to the end of the command.
Words commandWords(const QString &command)
{
    Words out;
    QString word;
    bool inWord = false;
    QChar quote;
    const auto finish = [&](qsizetype end) {
        // An empty word is dropped, be it from a run of spaces or from a pair of empty quotes.
        // Both lists grow together, so `ends[n]` belongs to `words[n]`.
        if (!word.isEmpty()) {
            out.words.append(word);
            out.ends.append(end);
        }
        word.clear();
        inWord = false;
    };
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                word.append(c);
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            inWord = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            finish(i);
        } else {
            word.append(c);
            inWord = true;
        }
    }
    finish(command.size());
    return out;
}

// Reads the bundle identifier out of an application folder's XML property list; none when the file
// is missing, isn't XML or has no such key.
std::optional<QString> infoPlistIdentifier(const QString &bundle)
{
    QFile file(bundle + QStringLiteral("/Contents/Info.plist"));
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QXmlStreamReader xml(&file);
    bool afterKey = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("key")) {
            // A property list puts each value right after its key, so the flag makes the next
            // element the identifier. Any other key resets it.
            afterKey = xml.readElementText() == QLatin1String("CFBundleIdentifier");
        } else if (afterKey) {
            // An identifier that isn't a string ends the search instead of letting a later string
            // pass for it.
            if (xml.name() != QLatin1String("string"))
                return std::nullopt;
            return xml.readElementText();
        }
    }
    return std::nullopt;
}

// The command and arguments a server entry starts, in any of the shapes harnesses write.
std::optional<std::pair<QString, QStringList>> entryCommand(const QJsonValue &entry)
{
    // Collects the strings of a list from a given position. Strict gives none as soon as one
    // member isn't a string; otherwise such members are skipped, so a result always exists and can
    // be dereferenced unchecked.
    const auto texts = [](const QJsonArray &list, qsizetype from, bool strict) -> std::optional<QStringList> {
        QStringList out;
        for (qsizetype i = from; i < list.size(); ++i) {
            if (list[i].isString())
                out.append(list[i].toString());
            else if (strict)
                return std::nullopt;
        }
        return out;
    };
    // A bare string is a command without arguments. It is never split, and `isCompanionEntry`,
    // which needs a first argument, turns it down.
    if (entry.isString())
        return std::pair{entry.toString(), QStringList()};
    if (entry.isArray()) {
        const QJsonArray list = entry.toArray();
        if (list.isEmpty() || !list[0].isString())
            return std::nullopt;
        // ["/opt/vell", "mcp"] gives the command "/opt/vell" and the one argument "mcp".
        return std::pair{list[0].toString(), *texts(list, 1, false)};
    }
    if (!entry.isObject())
        return std::nullopt;
    const QJsonObject object = entry.toObject();
    const QJsonValue command = object.value(QStringLiteral("command"));
    if (command.isString()) {
        const QJsonValue args = object.value(QStringLiteral("args"));
        const auto arguments = args.isArray() ? texts(args.toArray(), 0, true) : std::nullopt;
        // Arguments holding something other than a string count as none at all, and the entry then
        // isn't taken for the companion's.
        return std::pair{command.toString(), arguments.value_or(QStringList())};
    }
    if (command.isArray()) {
        const QJsonArray list = command.toArray();
        const auto all = texts(list, 0, true);
        if (list.isEmpty() || !all)
            return std::nullopt;
        return std::pair{all->first(), all->mid(1)};
    }
    return std::nullopt;
}

// The shape a new server entry takes. RemoveOnly drops the old entry and puts nothing in its
// place.
enum class Form { Claude, AgentHome, Opencode, RemoveOnly };

// One run: the locations' texts and the outcome every operation adds to.
class Migration
{
public:
    explicit Migration(const Locations &locations) : m_l(locations) { }

    Result run();

private:
    bool isCompanionEntry(const QJsonValue &entry) const;
    QJsonObject newServerEntry(const QJsonValue &old, Form form) const;
    void rewriteServerList(const QString &file, const QString &key, Form form, const QString &root);
    void rewriteCodexConfig(const QString &file, const QString &root);
    void rewriteHooks(const QString &file, const QString &root);
    void migrateSkill(const QString &folder);
    void migrateScript(const QString &oldFile, const QString &newFile, const std::optional<QString> &templ,
                       const QString &root);
    std::optional<QJsonObject> readSetupJSON(const QString &file);
    void writeSetupJSON(const QJsonObject &object, const QString &file, const QString &root);
    void writeSetupText(const QByteArray &text, const QString &file, const QString &root);
    void removeSetupItem(const QString &path, const QString &root);
    // Whether a setup file that really lies at `real` may be changed.
    bool reachable(const QString &real, const QString &root) const
    {
        // `real` has its links resolved, so both roots must be resolved too; otherwise a home
        // folder that is itself a link would contain nothing. An empty home adds no second root.
        return isInside(real, realLocation(root)) || (!m_l.home.isEmpty() && isInside(real, realLocation(m_l.home)));
    }

    // Held by reference, so the locations must outlive the migration.
    const Locations &m_l;
    Result m_result;
};

Result Migration::run()
{
    for (const QString &c : m_l.claudeDirs) {
        const QFileInfo folder(c);
        // The default account keeps ".claude.json" beside its folder, the others inside theirs:
        // "/home/ann/.claude" leads to "/home/ann/.claude.json", but "/home/ann/.claude-work" to
        // "/home/ann/.claude-work/.claude.json". The folder chosen here is also the root that the
        // write is checked against.
        const QString userFolder = folder.fileName() == QLatin1String(".claude") ? folder.absolutePath() : c;
        rewriteServerList(userFolder + QStringLiteral("/.claude.json"), QStringLiteral("mcpServers"), Form::Claude,
                          userFolder);
        rewriteHooks(c + QStringLiteral("/settings.json"), c);
        migrateSkill(c);
    }
    for (const QString &x : m_l.codexDirs) {
        rewriteCodexConfig(x + QStringLiteral("/config.toml"), x);
        rewriteHooks(x + QStringLiteral("/hooks.json"), x);
        migrateSkill(x);
    }
    for (const QString &o : m_l.opencodeDirs) {
        rewriteServerList(o + QStringLiteral("/opencode.json"), QStringLiteral("mcp"), Form::Opencode, o);
        migrateScript(o + QStringLiteral("/plugins/vell.js"), o + QStringLiteral("/plugins/tobu.js"),
                      m_l.opencodePlugin, o);
        migrateSkill(o);
    }
    if (const auto &d = m_l.claudeDesktopDir)
        rewriteServerList(*d + QStringLiteral("/claude_desktop_config.json"), QStringLiteral("mcpServers"),
                          Form::RemoveOnly, *d);
    if (const auto &h = m_l.agentHome) {
        const QString a = *h + QStringLiteral("/agent");
        if (existsOnDisk(a)) {
            rewriteServerList(a + QStringLiteral("/mcp.json"), QStringLiteral("mcpServers"), Form::AgentHome, a);
            migrateScript(a + QStringLiteral("/extensions/vell.js"), a + QStringLiteral("/extensions/tobu.js"),
                          m_l.vellExtension, a);
            migrateSkill(a);
        }
    }
    return m_result;
}

// A server that merely shares the name isn't enough: the program must be the companion and its
// first argument "mcp" or "hook". Anything else under the name "vell" stays.
bool Migration::isCompanionEntry(const QJsonValue &entry) const
{
    const auto command = entryCommand(entry);
    return command && !command->second.isEmpty()
        && (command->second.first() == QLatin1String("mcp") || command->second.first() == QLatin1String("hook"))
        && isCompanionCommand(command->first, m_l.tool);
}

QJsonObject Migration::newServerEntry(const QJsonValue &old, Form form) const
{
    // This entry is built anew; nothing of the old one is carried over.
    if (form == Form::Opencode)
        return {{QStringLiteral("type"), QStringLiteral("local")},
                {QStringLiteral("command"), QJsonArray{m_l.tool, QStringLiteral("mcp")}},
                {QStringLiteral("enabled"), true}};
    // The other forms start from the old entry, so settings not named below survive. An old entry
    // written as a list gives an empty object here and leaves only the fields set below.
    const QJsonObject was = old.toObject();
    QJsonObject entry = was;
    entry.insert(QStringLiteral("command"), m_l.tool);
    entry.insert(QStringLiteral("args"), QJsonArray{QStringLiteral("mcp")});
    entry.remove(QStringLiteral("type"));
    if (form == Form::AgentHome) {
        // The agent home tells the companion whose agent it serves by the product's earlier name.
        entry.insert(QStringLiteral("env"), QJsonObject{{QStringLiteral("TOBU_AGENT"), oldName}});
        // A chosen exposure is kept; "direct" only fills the gap.
        entry.insert(QStringLiteral("exposure"),
                     was.contains(QStringLiteral("exposure")) ? was.value(QStringLiteral("exposure"))
                                                              : QJsonValue(QStringLiteral("direct")));
    }
    return entry;
}

// Replaces the old server in one JSON list of servers, found under `key`. The file is written only
// after an old entry was found and recognised, so setups without one keep their layout and get no
// backup.
void Migration::rewriteServerList(const QString &file, const QString &key, Form form, const QString &root)
{
    std::optional<QJsonObject> object = readSetupJSON(file);
    if (!object)
        return;
    const QJsonValue listValue = object->value(key);
    if (!listValue.isObject())
        return;
    QJsonObject list = listValue.toObject();
    if (!list.contains(oldName) || !isCompanionEntry(list.value(oldName)))
        return;
    const QJsonValue old = list.take(oldName);
    // An entry already under the new name wins and the old one is just dropped: a list with both
    // "vell" and "tobu" ends with its "tobu" unchanged.
    if (form != Form::RemoveOnly && !list.contains(newName))
        list.insert(newName, newServerEntry(old, form));
    // The list can be empty only for RemoveOnly, when the old server was its sole member; the key
    // then goes with it.
    if (list.isEmpty())
        object->remove(key);
    else
        object->insert(key, list);
    writeSetupJSON(*object, file, root);
}

// Renames the old server's table and its subtables line by line, without parsing the file as a
// whole. Only the command decides whether the table is the companion's; unlike in the JSON setups,
// the arguments aren't looked at.
void Migration::rewriteCodexConfig(const QString &file, const QString &root)
{
    QFile in(file);
    if (!QFileInfo(file).isFile() || !in.open(QIODevice::ReadOnly))
        return;
    // Bytes, not decoded text: every line the rewrite doesn't name goes back exactly as it was.
    const QByteArray text = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return;
    QList<QByteArray> lines = text.split('\n');
    // Only a bracket in the first column ends a table's body. An indented table header therefore
    // counts as part of the body before it, which is why the copy below also looks for subtables
    // there.
    const auto isTableStart = [&](qsizetype i) {
        return lines[i].startsWith('[');
    };
    const auto bodyEnd = [&](qsizetype header) {
        qsizetype end = header + 1;
        while (end < lines.size() && !isTableStart(end))
            ++end;
        return end;
    };
    // The dot at the end of the prefix keeps a server such as "[mcp_servers.vellum]" out.
    const auto isSubTable = [](const QByteArray &line) {
        const QByteArray trimmed = trimBlanks(line);
        return trimmed.startsWith(oldSubTable) && trimmed.endsWith(']');
    };
    // Call it only on lines that passed `isSubTable`, so the prefix is sure to be found. Replacing
    // it in place keeps the line's indentation and the subtable's name: "[mcp_servers.vell.env]"
    // becomes "[mcp_servers.tobu.env]".
    const auto renamed = [](QByteArray line) {
        return line.replace(line.indexOf(oldSubTable), oldSubTable.size(), newSubTable);
    };

    // The whole file is scanned before anything is copied, because a new table may stand below the
    // old one and still decides whether the old one is renamed or dropped.
    qsizetype header = -1;
    bool newExists = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = trimBlanks(lines[i]);
        if (header < 0 && trimmed == oldTable)
            header = i;
        newExists = newExists || trimmed == newTable;
    }
    if (header < 0)
        return;
    const qsizetype end = bodyEnd(header);
    std::optional<QByteArray> command;
    // The first command in the table's body counts; a table without one is left alone.
    for (qsizetype i = header + 1; i < end && !command; ++i)
        command = tomlValue(lines[i], "command");
    if (!command || !isCompanionCommand(QString::fromUtf8(*command), m_l.tool))
        return;

    QList<QByteArray> out;
    out.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // With a new table already there nothing is copied here, and the old table disappears.
        if (i == header) {
            if (!newExists) {
                out.append(newTable);
                for (qsizetype b = header + 1; b < end; ++b) {
                    // Only the key itself: "command_timeout" and the like are other settings.
                    if (tomlValue(lines[b], "command"))
                        out.append("command = " + tomlBasicString(m_l.tool));
                    else
                        out.append(isSubTable(lines[b]) ? renamed(lines[b]) : lines[b]);
                }
            }
            // The loop's own step then lands on `end`, the first line after the table. With the
            // header at 0 and the next table at 3, `i` becomes 2 and the loop goes on at 3.
            i = end - 1;
        } else if (isSubTable(lines[i])) {
            if (!newExists) {
                out.append(renamed(lines[i]));
            } else {
                // The old server goes with all its tables; a table left behind would name a server
                // without a command.
                i = bodyEnd(i) - 1;
            }
        } else {
            out.append(lines[i]);
        }
    }
    // Splitting left an empty last piece after a final line break, so joining brings the file's
    // ending back as it was.
    writeSetupText(out.join('\n'), file, root);
}

// Points every companion hook at the current tool. The file nests three levels deep: events hold
// groups, groups hold hooks, and a hook has a command line whose first two words must be the
// companion and "hook".
void Migration::rewriteHooks(const QString &file, const QString &root)
{
    std::optional<QJsonObject> object = readSetupJSON(file);
    if (!object || !object->value(QStringLiteral("hooks")).isObject())
        return;
    // One member that isn't an object disqualifies the whole list, which then stays as it is. An
    // empty list passes and simply has nothing to visit.
    const auto allObjects = [](const QJsonValue &value) {
        if (!value.isArray())
            return false;
        const QJsonArray list = value.toArray();
        return std::all_of(list.begin(), list.end(), [](const QJsonValue &v) { return v.isObject(); });
    };
    QString quoted = m_l.tool;
    // Inside single quotes a shell knows no escape, so each quote in the path closes the string,
    // adds an escaped quote and opens it again: /it's/tobu becomes '/it'\''s/tobu'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    quoted = QLatin1Char('\'') + quoted + QLatin1Char('\'');

    bool matched = false;
    QJsonObject events = object->value(QStringLiteral("hooks")).toObject();
    for (auto event = events.begin(); event != events.end(); ++event) {
        if (!allObjects(event.value()))
            continue;
        QJsonArray groups = event.value().toArray();
        for (qsizetype g = 0; g < groups.size(); ++g) {
            QJsonObject group = groups[g].toObject();
            if (!allObjects(group.value(QStringLiteral("hooks"))))
                continue;
            QJsonArray hooks = group.value(QStringLiteral("hooks")).toArray();
            for (qsizetype h = 0; h < hooks.size(); ++h) {
                QJsonObject hook = hooks[h].toObject();
                const QJsonValue commandValue = hook.value(QStringLiteral("command"));
                if (!commandValue.isString())
                    continue;
                const QString command = commandValue.toString();
                const Words words = commandWords(command);
                // The size comes first, as both words are read after it.
                if (words.words.size() < 2 || words.words[1] != QLatin1String("hook")
                    || !isCompanionCommand(words.words[0], m_l.tool))
                    continue;
                // What follows "hook" stays as the user wrote it, quotes and all: split into words
                // and joined again, an argument holding a space would become two.
                QString rest = command.mid(words.ends[1]);
                while (rest.startsWith(QLatin1Char(' ')) || rest.startsWith(QLatin1Char('\t')))
                    rest.remove(0, 1);
                // With the tool at /new/tobu, the command "/old/vell" hook stop "a b" has its
                // second word end at 16, leaving stop "a b", and becomes '/new/tobu' hook stop "a
                // b".
                hook.insert(QStringLiteral("command"),
                            quoted + QStringLiteral(" hook")
                                + (words.words.size() > 2 ? QLatin1Char(' ') + rest : QString()));
                // The JSON containers hand out copies, so a change must be stored back at each
                // level: hook into hooks, hooks into group, group into groups and groups into the
                // event. Leave one out and the change is lost.
                hooks[h] = hook;
                matched = true;
            }
            group.insert(QStringLiteral("hooks"), hooks);
            groups[g] = group;
        }
        event.value() = groups;
    }
    // Without a match the file isn't written, which would sort its keys and add a backup for
    // nothing.
    if (!matched)
        return;
    object->insert(QStringLiteral("hooks"), events);
    writeSetupJSON(*object, file, root);
}

// Replaces the old skill folder with the current skill text, and refreshes a current skill that is
// already there. A harness that had neither gets none.
void Migration::migrateSkill(const QString &folder)
{
    const QString old = folder + QStringLiteral("/skills/vell");
    const QString current = folder + QStringLiteral("/skills/tobu/SKILL.md");
    // Must be asked before the removal, since it also decides whether the new text is written.
    const bool hadOld = existsOnDisk(old);
    if (hadOld)
        removeSetupItem(old, folder);
    if (m_l.skill && (hadOld || existsOnDisk(current)))
        writeSetupText(m_l.skill->toUtf8(), current, folder);
}

// The old script shows that this harness had the plug-in; without it nothing is installed. Without
// a template the old script is only removed.
void Migration::migrateScript(const QString &oldFile, const QString &newFile, const std::optional<QString> &templ,
                              const QString &root)
{
    if (!existsOnDisk(oldFile))
        return;
    if (templ) {
        QString text = *templ;
        // The literal brings its own quotes and escapes, so the placeholder's place in the script
        // takes a complete string.
        text.replace(QStringLiteral("{{vell_js}}"), jsStringLiteral(m_l.tool));
        writeSetupText(text.toUtf8(), newFile, root);
    }
    removeSetupItem(oldFile, root);
}

// None means the caller must leave the file alone. A missing or unreadable file gives none without
// a word, while text that doesn't parse, or whose top level isn't an object, is also noted as a
// problem.
std::optional<QJsonObject> Migration::readSetupJSON(const QString &file)
{
    QFile in(file);
    if (!QFileInfo(file).isFile() || !in.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return std::nullopt;
    // An empty file would fail to parse; as an empty object it has no servers or hooks, so the
    // callers find nothing to do and no problem is noted.
    if (bytes.isEmpty())
        return QJsonObject();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        m_result.problems.append(file + QStringLiteral(" isn't plain JSON, left alone"));
        return std::nullopt;
    }
    return document.object();
}

void Migration::writeSetupJSON(const QJsonObject &object, const QString &file, const QString &root)
{
    // Qt's writer sorts the keys and leaves "/" alone.
    QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    if (!text.endsWith('\n'))
        text.append('\n');
    writeSetupText(text, file, root);
}

void Migration::writeSetupText(const QByteArray &text, const QString &file, const QString &root)
{
    // The file names are fixed, but the folders and files on the way may be links: a setup folder
    // that leads elsewhere must not make the migration write outside the harness's own folder,
    // or the user's home, where dotfiles kept in a folder of their own link from.
    if (!reachable(realLocation(file), root)) {
        m_result.problems.append(file + QStringLiteral(": couldn't write it (it leads outside ") + root
                                 + QStringLiteral(" and the home folder)"));
        return;
    }
    const QFileInfo info(file);
    if (existsOnDisk(file)) {
        const QString backup = file + QStringLiteral(".before-tobu-")
            + Clock::now().toTimeZone(Clock::timeZone()).date().toString(QStringLiteral("yyyy-MM-dd"));
        // The first copy of a day stays: it holds what was there before any of that day's runs.
        if (!existsOnDisk(backup))
            (void)FileIO::copy(file, backup);
    }
    ::Result<void> written = FileIO::createDirectory(info.absolutePath());
    // The write is tried only once the folder exists. Whichever step fails, one problem with that
    // step's reason is noted and the file doesn't appear among the changed ones.
    if (written)
        written = FileIO::writeData(text, file);
    if (!written) {
        m_result.problems.append(file + QStringLiteral(": couldn't write it (") + reasonOf(written.error())
                                 + QLatin1Char(')'));
        return;
    }
    m_result.changed.append(file);
}

void Migration::removeSetupItem(const QString &path, const QString &root)
{
    if (!existsOnDisk(path))
        return;
    // The item itself may be a link (only the link goes); the folder holding it must be the harness's.
    const QFileInfo info(path);
    // Only the parent is resolved and the name added as written. If "skills/vell" links to
    // "/opt/skill", resolving it too would place it outside the harness and refuse to remove the
    // link.
    if (!reachable(realLocation(info.absolutePath()) + QLatin1Char('/') + info.fileName(), root)) {
        m_result.problems.append(path + QStringLiteral(": couldn't remove it (it leads outside ") + root
                                 + QStringLiteral(" and the home folder)"));
        return;
    }
    // The leading colons pick the global result type; plain `Result` means the migration's outcome
    // in this namespace.
    const ::Result<void> removed = FileIO::remove(path);
    if (!removed) {
        m_result.problems.append(path + QStringLiteral(": couldn't remove it (") + reasonOf(removed.error())
                                 + QLatin1Char(')'));
        return;
    }
    m_result.changed.append(path);
}

} // namespace

QStringList splitCommandWords(const QString &command)
{
    return commandWords(command).words;
}

namespace {

// Installed here the companion's folder is the application's own, where the earlier name lay too.
bool besideTool(const QString &path, const QString &tool)
{
    // Compares folders as text after cleaning, so neither file has to exist: "/opt/app/vell" and
    // "/opt/app/tobu" both lie in "/opt/app".
    return QFileInfo(QDir::cleanPath(path)).path() == QFileInfo(QDir::cleanPath(tool)).path();
}

} // namespace

// The name is checked first and rules out most commands without touching the disk. After that a
// link is judged by its target and any other path by its folder, then by the application bundle
// around it.
bool isCompanionCommand(const QString &command, const QString &tool)
{
    const QString name = command.section(QLatin1Char('/'), -1);
    if (name != oldName && name != newName)
        return false;
    if (command == tool)
        return true;
    const QString path = QDir::current().absoluteFilePath(command);
    const QByteArray encoded = QFile::encodeName(path);
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(encoded.constData(), target.data(), size_t(target.size()));
    // Only a link gives a length; a plain or missing file gives -1 and goes on to the checks
    // below. The target comes without a terminating zero, so the buffer is cut to that length.
    if (length >= 0) {
        target.truncate(length);
        QString linked = QFile::decodeName(target);
        // A relative target counts from the link's own folder: "/usr/local/bin/vell" leading to
        // "../lib/app/tobu" means "/usr/local/lib/app/tobu".
        if (!linked.startsWith(QLatin1Char('/')))
            linked = QFileInfo(path).absolutePath() + QLatin1Char('/') + linked;
        linked = QDir::cleanPath(linked);
        // A link under the companion's name whose target is gone counts as well, as nothing can be
        // started through it any more.
        return linked == tool || linked.endsWith(QStringLiteral("/Contents/Helpers/tobu"))
            || linked.endsWith(QStringLiteral("/Contents/Helpers/vell")) || besideTool(linked, tool)
            || !existsOnDisk(linked);
    }
    if (besideTool(path, tool))
        return true;
    // Climbs to the nearest folder ending in ".app". If its identifier can be read, that alone
    // decides.
    for (QString folder = QDir::cleanPath(path); !folder.isEmpty() && folder != QLatin1String("/");
         folder = QFileInfo(folder).path()) {
        if (QFileInfo(folder).suffix() != QLatin1String("app"))
            continue;
        if (const auto identifier = infoPlistIdentifier(folder))
            return *identifier == bundleIdentifier || identifier->startsWith(bundleIdentifier + QLatin1Char('.'));
        break;
    }
    // With no bundle to ask, for instance because the application was deleted, the place inside a
    // bundle is taken as the sign.
    return path.contains(QStringLiteral("/Contents/Helpers/"));
}

Result run(const Locations &locations)
{
    return Migration(locations).run();
}

QStringList consoleLines(const Result &result)
{
    QStringList lines;
    // All changed paths share one line, while each problem gets its own.
    if (!result.changed.isEmpty())
        lines.append(QStringLiteral("Tobu: harness setups moved to tobu: ")
                     + result.changed.join(QStringLiteral(", ")));
    for (const QString &problem : result.problems)
        lines.append(QStringLiteral("Tobu: ") + problem);
    return lines;
}

std::optional<QFuture<Result>> runOnce(Defaults &defaults, const QString &tool,
                                       const std::function<Locations()> &locate)
{
    const QString flag = QStringLiteral("harnessMigrationTobu");
    // The flag is looked at before the companion, so once it is set a launch does no file checks
    // here.
    if (defaults.boolValue(flag))
        return std::nullopt;
    const QFileInfo companion(tool);
    // Without a companion there is nothing to point the setups at; the next launch tries again.
    if (!companion.isFile() || !companion.isExecutable())
        return std::nullopt;
    // Everything else happens in the background, the settings' save included: finding the
    // locations reads the shipped texts and copies the templates out, and each would hold up the
    // first launch's window. The flag is set first: a migration that stops half-way is not run
    // again over the files it already changed.
    return Workers::general().run([&defaults, flag, locate] {
        defaults.setBool(flag, true);
        const Result result = run(locate());
        for (const QString &line : consoleLines(result))
            qInfo().noquote() << line;
        return result;
    });
}

// The environment is copied here, before the work is handed over, so the background sees it as it
// was at launch. The home folder is left open and becomes the user's own.
void runOnceOnLaunch()
{
    (void)runOnce(Defaults::standard(), appTool(),
                  [env = processEnvironment()] { return locations(std::nullopt, env); });
}

} // namespace HarnessMigration
