#pragma once

#include <QAccessible>

class QWidget;

namespace ostrel {

// Registers the accessibility interfaces of the client's own controls with Qt. Safe to call more
// than once; call it before the first control is shown. Afterwards assistive technology sees:
// - the group tree as a tree whose items are tree items nested under their parent group
//   (selectable, selected, expandable and expanded when they have children);
// - the navigation entries as buttons with the selectable and selected states;
// - the file list and the language menu's list as lists of items, own files checkable (checked
//   when ticked), rows scrolled out of view and entries of the closed menu invisible and
//   off-screen;
// - the storage ring and the usage bar as progress bars with a value (0 to 100, the percentage
//   as text);
// - the password-reset dialog and every QDialog as modal dialogs;
// - widgets given a role with setAccessibleRole (logos as graphics, transient messages as
//   alerts).
// Own controls scrolled out of their scroll area are reported invisible and off-screen.
void installAccessibleInterfaces();

// Gives a widget a role for assistive technology where its class has none of its own (a logo is
// a Graphic, a transient message an AlertMessage). The name stays the widget's accessible name.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

// The share a storage ring or usage bar shows (0 to 1, clamped) as the whole percentage its
// value reports, halves rounded away from zero (1 of 200 gives 1).
int sharePercent(double fraction);

// Tells assistive technology that the share `widget` shows is now `fraction`, with the value
// the widget reports from then on.
void announceShareChange(QWidget* widget, double fraction);

// True when no part of the widget can be seen: hidden, or scrolled or clipped out of every
// ancestor's area.
bool isClippedOut(const QWidget* widget);

} // namespace ostrel
