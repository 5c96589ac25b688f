#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Three-way merge of plain text: the base both sides agreed on, the local text and the remote
// text. Works on lines that keep their line breaks ("\n" or "\r\n"); texts and lines compare under
// canonical equivalence. Pure, safe on any thread.
class TextMerge
{
public:
    // The merged text, or none when both sides changed the same lines (a conflict).
    static std::optional<QString> merge(const QString &base, const QString &local, const QString &remote);

    // Always a text: where both sides changed the same lines, they are merged word by word, and
    // where even that clashes both versions are kept and `overlapped` is set.
    struct Reconciled
    {
        QString text;
        bool overlapped = false;
    };
    static Reconciled reconcile(const QString &base, const QString &local, const QString &remote);

    // Lines with their breaks; joining them gives the text back exactly.
    static QStringList lines(const QString &text);
};
