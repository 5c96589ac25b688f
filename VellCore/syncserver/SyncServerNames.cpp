/*
 * Sorts the words an owner types into host names and canonical addresses, and builds from them the
 * listen string and the certificate's names. parse() is the one place where words are judged;
 * isHost() and fromListenAddresses() go through it, so they take the same words. The first refused
 * word ends the parse, and the answer is a failure with no partial list. The loopback is dropped
 * on the way in and put back when the listen and certificate lists are written.
 */
#include "syncserver/SyncServerNames.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

// Labels of letters, digits and "-" (not at either end), joined by dots; the last one not all
// digits, so that a mistyped address ("192.168.1") isn't taken for a name.
bool isHostName(const QString &name)
{
    // The lookahead bounds the whole name to 253 characters, and a label has 1 to 63: one at
    // either end and up to 61 between. Capitals don't match, so the caller lowers the name first.
    static const QRegularExpression pattern(
        QStringLiteral("^(?=.{1,253}$)[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?)*$"));
    // "nas.7" is refused for its last label, while "nas7" passes because its digits follow a
    // letter.
    static const QRegularExpression digits(QStringLiteral("(^|\\.)[0-9]+$"));
    return pattern.match(name).hasMatch() && !digits.match(name).hasMatch();
}

} // namespace

Result<SyncServerNames> SyncServerNames::parse(const QStringList &words)
{
    SyncServerNames names;
    for (const QString &raw : words) {
        const QString word = raw.trimmed();
        if (word.isEmpty())
            continue;
        const QString quoted = QStringLiteral("\u201c%1\u201d").arg(word);
        if (word == u'*' || word.contains(u'*'))
            return Result<SyncServerNames>::failure(
                quoted
                + QStringLiteral(" would take every name, which a certificate can\u2019t name: give the host "
                                 "names and addresses other computers reach this one by."));
        // Qt also reads shortened and hexadecimal IPv4 forms ("192.168.1" as 192.168.0.1); only the
        // full dotted form, or IPv6, is taken as an address.
        static const QRegularExpression dottedQuad(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{1,3}){3}$"));
        const bool addressForm = word.contains(u':') || dottedQuad.match(word).hasMatch();
        const QHostAddress address(addressForm ? word : QString());
        if (!address.isNull()) {
            if (address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6)
                return Result<SyncServerNames>::failure(
                    quoted
                    + QStringLiteral(" stands for every address of this computer, which its certificate "
                                     "can\u2019t name: give the addresses other computers reach it by."));
            if (!address.scopeId().isEmpty())
                return Result<SyncServerNames>::failure(
                    quoted
                    + QStringLiteral(" carries a scope, which a certificate can\u2019t name: give the address "
                                     "without it, or one that isn\u2019t link-local."));
            if (address.isLoopback())
                continue;
            // Qt's spelling is what gets compared, so two spellings of one IPv6 address count as a
            // repeat.
            const QString canonical = address.toString();
            if (!names.addresses.contains(canonical))
                names.addresses << canonical;
            continue;
        }
        QString name = word.toLower();
        // One closing dot is dropped, so "nas.example." and "nas.example" are repeats. A lone "."
        // becomes empty, which isHostName() refuses.
        if (name.endsWith(u'.'))
            name.chop(1);
        if (!isHostName(name))
            return Result<SyncServerNames>::failure(
                quoted
                + QStringLiteral(" is neither an address nor a host name (letters, digits, \u201c-\u201d and "
                                 "dots)."));
        if (name == loopbackName)
            continue;
        if (!names.hostNames.contains(name))
            names.hostNames << name;
    }
    return names;
}

bool SyncServerNames::isHost(const QString &text)
{
    // parse() skips an empty word and succeeds, so emptiness has to be caught here.
    if (text.isEmpty() || text.contains(u'*'))
        return false;
    const auto parsed = parse({text});
    // The loopback's names are left out of what parse() answers, but are hosts all the same.
    return parsed
        && (!parsed->isEmpty() || text.compare(loopbackName, Qt::CaseInsensitive) == 0
            || QHostAddress(text).isLoopback());
}

SyncServerNames SyncServerNames::fromListenAddresses(const QString &value)
{
    const auto parsed = parse(value.split(u',', Qt::SkipEmptyParts));
    return parsed ? *parsed : SyncServerNames();
}

QString SyncServerNames::listenAddresses() const
{
    return (loopbackAddresses + all()).join(u',');
}

QStringList SyncServerNames::certificateHostNames() const
{
    // With no names given, the list still holds "localhost".
    return QStringList{loopbackName} + hostNames;
}

QStringList SyncServerNames::certificateAddresses() const
{
    return loopbackAddresses + addresses;
}
