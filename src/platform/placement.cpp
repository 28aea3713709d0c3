#include "placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace dv {

void centreOnScreen(QWidget* window)
{
    // Falls back to the primary screen when the window has none yet. With no screen at all it
    // stays where it is.
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame geometry is centred, so the window's decorations are included in the centring.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace dv
