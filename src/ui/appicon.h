#pragma once

#include <QIcon>
#include <QImage>

namespace tobrin {

// The program's icon: a month page of a calendar under a magnifying glass,
// 32 x 32 pixels in 16 colours (an indexed image whose colour table is the
// classic VGA palette with dark magenta given up for transparency).
QImage appIconImage();
QIcon appIcon();

} // namespace tobrin
