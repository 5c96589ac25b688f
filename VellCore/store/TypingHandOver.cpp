#include "store/TypingHandOver.h"

#include <QCoreApplication>
#include <QPointer>
#include <QtDebug>

#include "platform/Workers.h"
#include "store/ListQueries.h"
#include "store/NoteStore.h"
#include "store/QuietEdits.h"

void TypingHandOver::type(const QUuid &id, Source source, bool takesHeld)
{
    if (m_id && *m_id != id)
        drop();
    const qsizetype i = m_store.indexOf(id);
    if (i < 0)
        return;
    const std::optional<QString> current = std::as_const(m_store.m_notes)[i].loadText(true);
    if (!current) {
        if (!m_id) {
            qWarning().noquote() << QStringLiteral("Tobu: not editing ") + std::as_const(m_store.m_notes)[i].title()
                    + QStringLiteral(": its text isn't loaded");
            return;
        }
        m_source = std::move(source);
        m_takesHeld = takesHeld;
        m_fresh = true;
        return drop();
    }
    // Nothing is taken now, the first key after a read or a save included: the editor copies its
    // text when it hands it over, and a key must not cost that copy.
    m_id = id;
    m_source = std::move(source);
    m_takesHeld = takesHeld;
    m_fresh = true;
    m_store.m_quiet->whileTyping([&] {
        markUnsettled(id);
        m_marking = true;
        // Unsettled and dirty, with the text it held: the editor's is taken when read.
        m_store.modify(id, true, [&current](Note &note) { note.holdTypedText(*current); });
        m_marking = false;
    });
}

void TypingHandOver::take() const
{
    // Taken once per edit: a read with no key since holds the editor's text already.
    if (!m_id || !m_fresh)
        return;
    const qsizetype i = m_store.indexOf(*m_id);
    if (i < 0)
        return;
    QList<Note> &notes = m_store.m_notes;
    // The editor is given the note's hold on the text it handed over last, so that a copy no one
    // else holds can be written again in place; nothing reads the note meanwhile.
    QString held;
    if (m_takesHeld)
        notes[i].exchangeHeldText(held);
    const std::optional<QString> text = m_source(held);
    if (!text) {
        if (m_takesHeld)
            notes[i].exchangeHeldText(held);
        qWarning().noquote() << QStringLiteral("Tobu: the editor no longer holds the text typed in ")
                + std::as_const(notes)[i].title();
        return;
    }
    m_fresh = false;
    notes[i].holdTypedText(*text);
    markUnsettled(*m_id);
}

void TypingHandOver::drop()
{
    if (!m_id)
        return;
    take();
    m_id.reset();
    m_source = nullptr;
    m_fresh = false;
}

void TypingHandOver::markUnsettled(const QUuid &id) const
{
    if (!m_unsettled.contains(id))
        m_unsettled.append(id);
}

void TypingHandOver::settle() const
{
    take();
    // Deriving changes no position and publishes nothing: the fields are the text's, which every
    // observer was told about when it changed. The kept counts follow the fields.
    QList<Note> &notes = m_store.m_notes;
    QList<QUuid> aside;
    for (const QUuid &id : std::exchange(m_unsettled, {})) {
        const qsizetype i = m_store.indexOf(id);
        if (i < 0 || std::as_const(notes)[i].isSettled())
            continue;
        // A long typed text is derived aside and stays unsettled until its fields come back.
        if (const std::optional<QString> held
            = std::as_const(notes)[i].holdsText() ? std::as_const(notes)[i].loadText(false) : std::nullopt;
            held && held->size() >= settleAsideLength) {
            settleAside(std::as_const(notes)[i], *held);
            aside.append(id);
            continue;
        }
        const Note before = std::as_const(notes)[i];
        notes[i].settle();
        m_store.m_queries->noteChanged(before, notes[i]);
    }
    m_unsettled += aside;
}

void TypingHandOver::settleAside(const Note &note, const QString &text) const
{
    // One text of a note at a time: each key while one is derived would start another pass over
    // the whole text, holding one more copy of it, for fields the next key makes stale. The text
    // the note holds when it is done is derived next.
    if (m_settlingAside.contains(note.id()))
        return;
    m_settlingAside.insert(note.id(), text);
    // A note is a plain value: the copy shares the text and is derived on its own. The fields come
    // back through the owner's hand-off: a future's continuation is handed over inside Qt, where
    // what the worker wrote goes unseen by the checks that keep the threads honest.
    QPointer<NoteStore> store(&m_store);
    auto *self = const_cast<TypingHandOver *>(this);
    // Handed to the application, which outlives the store: whether the store is still there is
    // asked on its own thread.
    Workers::general().start([store, self, note] {
        Note settled = note;
        settled.settle();
        Workers::post(QCoreApplication::instance(), [store, self, settled = std::move(settled)] {
            if (store)
                self->settledAside(settled);
        });
    });
}

void TypingHandOver::settledAside(const Note &settled)
{
    const QUuid id = settled.id();
    const auto running = m_settlingAside.constFind(id);
    const std::optional<QString> derived = settled.loadText(false);
    if (running == m_settlingAside.constEnd() || !derived || !running->isSharedWith(*derived))
        return;
    m_settlingAside.erase(running);
    const qsizetype i = m_store.indexOf(id);
    const QList<Note> &notes = m_store.m_notes;
    if (i < 0 || notes[i].isSettled())
        return;
    // Fields of a text the note no longer holds are dropped, and the text it holds now is derived.
    const std::optional<QString> held = notes[i].holdsText() ? notes[i].loadText(false) : std::nullopt;
    if (!held)
        return;
    if (!held->isSharedWith(*derived)) {
        if (held->size() >= settleAsideLength)
            settleAside(notes[i], *held);
        return;
    }
    m_unsettled.removeAll(id);
    const Note before = notes[i];
    m_store.m_notes[i].adoptContent(settled);
    // The views read the earlier text's fields at the announcement: they are told again, with the
    // next held-back announcement while the user still types.
    m_store.m_quiet->whileTyping([&] { m_store.didChangeNote(before, std::as_const(m_store.m_notes)[i]); });
}
