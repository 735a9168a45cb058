/*
 * Paints a one-pixel line along the widget's top edge and lets focus and mouse clicks pass it by.
 */
#include "ui/dashline.h"

#include <QPainter>

namespace tobrin {

DashLine::DashLine(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DashLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), 1), palette().color(QPalette::WindowText));
}

} // namespace tobrin
