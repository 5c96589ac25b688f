#pragma once

#include <QKeyCombination>
#include <QList>
#include <cstdint>
#include <optional>
#include <xcb/xcb.h>

// A key grabbed for the whole X11 display on the root window, so its press reaches us whichever
// window has the keyboard. Each key is grabbed with and without Caps Lock and Num Lock, which the
// desktop would otherwise count as part of the combination.
class XcbKeyGrab
{
public:
    XcbKeyGrab(xcb_connection_t *connection, uint32_t root);
    ~XcbKeyGrab();
    XcbKeyGrab(const XcbKeyGrab &) = delete;
    XcbKeyGrab &operator=(const XcbKeyGrab &) = delete;

    // False when the key has no code on this keyboard or another client holds it already.
    bool grab(QKeyCombination key, uint32_t id);
    // The id of the grab a key press is for; none for any other event.
    std::optional<uint32_t> match(const xcb_generic_event_t *event) const;

    // The X11 modifier mask of Qt's modifiers (Meta is the Super key, Mod4).
    static uint16_t modifierMask(Qt::KeyboardModifiers modifiers);
    // The X11 key symbol of a letter or digit key; none for other keys.
    static std::optional<uint32_t> keysym(Qt::Key key);

private:
    struct Grab
    {
        uint8_t keycode;
        uint16_t modifiers;
        uint32_t id;
    };
    std::optional<uint8_t> keycode(uint32_t keysym) const;

    xcb_connection_t *m_connection;
    uint32_t m_root;
    QList<Grab> m_grabs;
};
