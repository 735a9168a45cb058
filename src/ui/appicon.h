#pragma once

#include <QIcon>
#include <QImage>

namespace tobrin {

// The program's icon: a month page of a calendar under a magnifying glass,
// 32 x 32 pixels in 16 colours (an indexed image whose colour table is the
// classic VGA palette with dark magenta given up for transparency).
QImage appIconImage();
QIcon appIcon();

// The same picture size x size pixels for the desktop's icon theme: whole
// multiples keep the pixels sharp, other sizes are smoothed.
QImage appIconImage(int size);
// The same picture as an SVG document, one square a pixel, for the theme's
// scalable folder.
QString appIconSvg();

} // namespace tobrin
