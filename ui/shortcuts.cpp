/*
 * Looks up the platform's keys for standard actions and connects them to buttons or functions of a
 * window.
 */
#include "ui/shortcuts.h"

#include <QAbstractButton>
#include <QShortcut>

namespace quarlen {

QList<QKeySequence> standard_keys(QKeySequence::StandardKey key) {
    QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    if (keys.isEmpty() && key == QKeySequence::Quit) keys = {QKeySequence(Qt::CTRL | Qt::Key_Q)};
    return keys;
}

void bind_standard_key(QWidget* window, QKeySequence::StandardKey key, QAbstractButton* button) {
    auto* shortcut = new QShortcut(window);
    // Sets every key of the action, since a platform may bind several to one.
    shortcut->setKeys(standard_keys(key));
    QObject::connect(shortcut, &QShortcut::activated, button, &QAbstractButton::click);
}

void bind_key(QWidget* window, const QKeySequence& key, QAbstractButton* button) {
    auto* shortcut = new QShortcut(key, window);
    QObject::connect(shortcut, &QShortcut::activated, button, &QAbstractButton::click);
}

void bind_standard_key(QWidget* window, QKeySequence::StandardKey key, std::function<void()> action) {
    auto* shortcut = new QShortcut(window);
    shortcut->setKeys(standard_keys(key));
    // With the window as context, the connection ends when the window is destroyed, so the action
    // may use the window.
    QObject::connect(shortcut, &QShortcut::activated, window, std::move(action));
}

}  // namespace quarlen
