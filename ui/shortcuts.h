#pragma once
// Keyboard shortcuts with the platform's standard keys (Save is Ctrl+S, Open Ctrl+O, Undo Ctrl+Z and
// Quit Ctrl+Q on Linux desktops).

#include <QKeySequence>
#include <QList>
#include <functional>

class QAbstractButton;
class QWidget;

namespace quarlen {

// The keys of a standard action on this platform. Some platform themes (the Windows key scheme, which
// Qt also uses for the offscreen platform) bind no key to Quit: it then gets Ctrl+Q.
QList<QKeySequence> standard_keys(QKeySequence::StandardKey key);

// While `window` is the active window, the standard key `key` clicks `button`: the key does exactly
// what the button does, and nothing while the button is disabled.
void bind_standard_key(QWidget* window, QKeySequence::StandardKey key, QAbstractButton* button);
// The same for a key of our own choosing (Ctrl+E for Export for Engine).
void bind_key(QWidget* window, const QKeySequence& key, QAbstractButton* button);

// The key of Export for Engine in every window.
inline const QKeySequence EXPORT_KEY{Qt::CTRL | Qt::Key_E};
inline constexpr const char* EXPORT_BUTTON_TEXT = "Export for Engine\u2026";

// While `window` is the active window, the standard key `key` runs `action`.
void bind_standard_key(QWidget* window, QKeySequence::StandardKey key, std::function<void()> action);

}  // namespace quarlen
