/*
 * Grabs letter and digit combinations on the root window and recognises their presses. grab()
 * turns the Qt key into a key symbol and then into this keyboard's keycode, asks the server for
 * each lock-key variant, and stores a Grab only when all are accepted. match() removes the lock
 * bits from a press and compares it with the stored grabs, so the caller has to pass the events
 * in. The connection is borrowed and must outlive the object, whose destructor still uses it.
 */
#include "postitwindows/XcbKeyGrab.h"

#include <cstdlib>
#include <xcb/xcb.h>

namespace {
// Caps Lock and Num Lock (Mod2 on every common layout) say nothing about the combination.
constexpr uint16_t kIgnored[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
} // namespace

XcbKeyGrab::XcbKeyGrab(xcb_connection_t *connection, uint32_t root) : m_connection(connection), m_root(root) { }

XcbKeyGrab::~XcbKeyGrab()
{
    // One stored grab stands for four on the server, so it is released with the same four masks.
    for (const Grab &g : std::as_const(m_grabs))
        for (uint16_t extra : kIgnored)
            xcb_ungrab_key(m_connection, g.keycode, m_root, g.modifiers | extra);
    if (!m_grabs.isEmpty())
        xcb_flush(m_connection);
}

// Ctrl+Alt gives 4 | 8 = 12. Modifiers not tested here, such as the keypad's, are dropped.
uint16_t XcbKeyGrab::modifierMask(Qt::KeyboardModifiers modifiers)
{
    uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// Counts from the start of each range: Key_C lies two past Key_A, so it gives 'c', 0x63.
std::optional<uint32_t> XcbKeyGrab::keysym(Qt::Key key)
{
    // Letters' key symbols are their lower-case characters; digits are themselves.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return uint32_t('a' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return uint32_t('0' + (key - Qt::Key_0));
    return std::nullopt;
}

std::optional<uint8_t> XcbKeyGrab::keycode(uint32_t sym) const
{
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const uint8_t first = setup->min_keycode, last = setup->max_keycode;
    // Waits for the server's answer. X11 keycodes run from 8 to 255, so the count is at most 248
    // and fits the byte.
    xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, first, uint8_t(last - first + 1)), nullptr);
    if (!reply)
        return std::nullopt;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    const int count = xcb_get_keyboard_mapping_keysyms_length(reply);
    std::optional<uint8_t> found;
    // The table is flat, with perCode symbols for each keycode. With first = 8 and perCode = 7,
    // index 212 gives 8 + 212 / 7 = 38. The lowest matching keycode wins.
    for (int i = 0; i < count && !found; ++i)
        if (syms[i] == sym)
            found = uint8_t(first + i / perCode);
    std::free(reply);
    return found;
}

bool XcbKeyGrab::grab(QKeyCombination key, uint32_t id)
{
    const auto sym = keysym(key.key());
    if (!sym)
        return false;
    const auto code = keycode(*sym);
    if (!code)
        return false;
    const uint16_t mods = modifierMask(key.keyboardModifiers());
    xcb_void_cookie_t cookies[std::size(kIgnored)];
    // All four requests go out before any answer is awaited, which saves waiting for the server
    // once per request.
    for (size_t i = 0; i < std::size(kIgnored); ++i)
        cookies[i] = xcb_grab_key_checked(m_connection, 1, m_root, mods | kIgnored[i], *code, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC);
    bool refused = false;
    // The loop doesn't stop at the first refusal, because every error returned has to be freed.
    for (xcb_void_cookie_t cookie : cookies)
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            refused = true;
            std::free(error);
        }
    if (refused) {
        // Held by another client: let go of whatever part was ours.
        for (uint16_t extra : kIgnored)
            xcb_ungrab_key(m_connection, *code, m_root, mods | extra);
        xcb_flush(m_connection);
        return false;
    }
    m_grabs << Grab{*code, mods, id};
    return true;
}

std::optional<uint32_t> XcbKeyGrab::match(const xcb_generic_event_t *event) const
{
    // The top bit only marks an event sent by another client, so it is masked off before the type
    // is compared.
    if (!event || (event->response_type & 0x7f) != XCB_KEY_PRESS)
        return std::nullopt;
    const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
    // Ctrl+Shift with Num Lock on arrives as 4 | 1 | 16 = 21 and becomes 5, as stored by grab().
    // Mouse button bits go as well.
    const uint16_t state = press->state & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)
        & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
    for (const Grab &g : m_grabs)
        if (g.keycode == press->detail && g.modifiers == state)
            return g.id;
    return std::nullopt;
}
