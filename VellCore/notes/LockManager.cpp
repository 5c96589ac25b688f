#include "notes/LockManager.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

constexpr char16_t lockHigh = 0xD83D; // U+1F512 in UTF-16
constexpr char16_t lockLow = 0xDD12;
constexpr int nonceLength = 12;
constexpr int tagLength = 16;

QString lockSymbol()
{
    return QString(QChar(lockHigh)) + QChar(lockLow);
}

bool isSpaceOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The end of the first user-perceived character. Only a short prefix is looked at: one grapheme
// never depends on text that far ahead, and the text may be long.
qsizetype firstGraphemeEnd(QStringView text)
{
    if (text.isEmpty())
        return 0;
    const QStringView prefix = text.left(64);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, prefix.data(), prefix.size());
    const qsizetype end = finder.toNextBoundary();
    return end < 0 ? prefix.size() : end;
}

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Where the box starts: a marker at the start of a line below the lock line, the written marker
// before the earlier product's. The lock line is the user's own title and may quote a marker, so a
// marker there is taken only when no line starts with one.
qsizetype boxStart(QStringView text)
{
    const QString markers[] = {LockManager::marker(), LockManager::legacyMarker()};
    const qsizetype firstBreak = text.indexOf(u'\n');
    if (firstBreak >= 0) {
        for (const QString &m : markers) {
            qsizetype from = firstBreak;
            while (from >= 0 && from < text.size()) {
                if (text.mid(from + 1).startsWith(m))
                    return from + 1 + m.size();
                from = text.indexOf(u'\n', from + 1);
            }
        }
    }
    for (const QString &m : markers) {
        const qsizetype at = text.lastIndexOf(m);
        if (at >= 0)
            return at + m.size();
    }
    return -1;
}

} // namespace

namespace {

// A byte order mark that opens a file is how another editor marked its encoding, as a note's head
// reads it: a locked note saved so must still be known as locked, or its box would be shown, and
// could be edited, as ordinary text.
QStringView withoutByteOrderMark(QStringView text)
{
    return text.startsWith(QChar(QChar::ByteOrderMark)) ? text.sliced(1) : text;
}

} // namespace

bool LockManager::isLocked(QStringView text)
{
    text = withoutByteOrderMark(text);
    if (text.size() < 2 || text[0] != QChar(lockHigh) || text[1] != QChar(lockLow))
        return false;
    if (firstGraphemeEnd(text) != 2)
        return false;
    return text.contains(marker()) || text.contains(legacyMarker());
}

QString LockManager::lockedTitle(QStringView text)
{
    text = withoutByteOrderMark(text);
    QStringView line;
    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype end = text.indexOf(u'\n', from);
        if (end < 0)
            end = text.size();
        if (end > from) {
            line = text.mid(from, end - from);
            break;
        }
        from = end + 1;
    }
    line = line.mid(firstGraphemeEnd(line));
    qsizetype b = 0, e = line.size();
    while (b < e && isSpaceOrTab(line[b]))
        ++b;
    while (e > b && isSpaceOrTab(line[e - 1]))
        --e;
    if (b == e)
        return QStringLiteral("Locked Note");
    return line.mid(b, e - b).toString();
}

Result<QString> LockManager::seal(const QString &plain, const QString &title, const QByteArray &key)
{
    if (key.size() != keyLength)
        return Result<QString>::failure(QStringLiteral("The locked-note key isn't a 256-bit key."));
    const QByteArray bytes = plain.toUtf8();
    QByteArray box(nonceLength + bytes.size() + tagLength, Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    if (RAND_bytes(nonce, nonceLength) != 1)
        return Result<QString>::failure(QStringLiteral("No random nonce could be made for sealing the note."));

    CipherContext ctx(EVP_CIPHER_CTX_new());
    int written = 0, finalWritten = 0;
    auto *out = nonce + nonceLength;
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceLength, nullptr) == 1
        && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                              nonce)
            == 1
        && EVP_EncryptUpdate(ctx.get(), out, &written, reinterpret_cast<const unsigned char *>(bytes.constData()),
                             int(bytes.size()))
            == 1
        && EVP_EncryptFinal_ex(ctx.get(), out + written, &finalWritten) == 1 && written + finalWritten == bytes.size()
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagLength, out + bytes.size()) == 1;
    if (!ok)
        return Result<QString>::failure(QStringLiteral("The note couldn't be encrypted."));

    QString visible = title;
    visible.replace(u'\n', u' ');
    return lockSymbol() + u' ' + visible + u'\n' + marker() + QString::fromLatin1(box.toBase64()) + u'\n';
}

Result<QString> LockManager::open(QStringView locked, const QByteArray &key)
{
    const Result<QByteArray> decoded = LockManager::box(locked);
    if (!decoded)
        return Failure{decoded.error()};
    return openBox(*decoded, key);
}

Result<QByteArray> LockManager::box(QStringView locked)
{
    const qsizetype start = boxStart(locked);
    if (start < 0)
        return Result<QByteArray>::failure(QStringLiteral("This note isn't in the locked form."));
    const QStringView encoded = locked.mid(start).trimmed();
    // Strict Base64: an inner space, line break or foreign character is a damaged box.
    for (const QChar c : encoded) {
        const char16_t u = c.unicode();
        const bool alphabet = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+'
            || u == '/' || u == '=';
        if (!alphabet)
            return Result<QByteArray>::failure(QStringLiteral("The locked note's box is damaged."));
    }
    const auto decoded = QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return Result<QByteArray>::failure(QStringLiteral("The locked note's box is damaged."));
    if (decoded.decoded.size() < nonceLength + tagLength)
        return Result<QByteArray>::failure(QStringLiteral("The locked note's box is too short."));
    return decoded.decoded;
}

Result<QString> LockManager::openBox(const QByteArray &box, const QByteArray &key)
{
    if (key.size() != keyLength)
        return Result<QString>::failure(QStringLiteral("The locked-note key isn't a 256-bit key."));

    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    const int cipherLength = int(box.size()) - nonceLength - tagLength;
    const unsigned char *cipher = nonce + nonceLength;
    QByteArray tag = box.right(tagLength);
    QByteArray plain(cipherLength, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(plain.data());

    CipherContext ctx(EVP_CIPHER_CTX_new());
    int written = 0, finalWritten = 0;
    const bool setUp = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceLength, nullptr) == 1
        && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                              nonce)
            == 1
        && EVP_DecryptUpdate(ctx.get(), out, &written, cipher, cipherLength) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagLength, tag.data()) == 1;
    if (!setUp)
        return Result<QString>::failure(QStringLiteral("The note couldn't be decrypted."));
    if (EVP_DecryptFinal_ex(ctx.get(), out + written, &finalWritten) != 1)
        return Result<QString>::failure(QStringLiteral("The key doesn't match this note, or the note was altered."));
    plain.truncate(written + finalWritten);

    // A byte-order mark the user's text began with is part of it.
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(plain);
    if (utf8.hasError())
        return Result<QString>::failure(QStringLiteral("The unlocked note isn't valid UTF-8 text."));
    return text;
}
