#include "ui/appicon.h"

#include <QPainter>
#include <QPixmap>

#include <limits>

namespace tobrin {

namespace {

// Index 0 is transparent; the rest are the VGA colours (dark magenta left out).
QList<QRgb> iconColourTable()
{
    return {qRgba(0, 0, 0, 0),      qRgb(0x00, 0x00, 0x00), qRgb(0x80, 0x00, 0x00),
            qRgb(0x00, 0x80, 0x00), qRgb(0x80, 0x80, 0x00), qRgb(0x00, 0x00, 0x80),
            qRgb(0x00, 0x80, 0x80), qRgb(0xc0, 0xc0, 0xc0), qRgb(0x80, 0x80, 0x80),
            qRgb(0xff, 0x00, 0x00), qRgb(0x00, 0xff, 0x00), qRgb(0xff, 0xff, 0x00),
            qRgb(0x00, 0x00, 0xff), qRgb(0xff, 0x00, 0xff), qRgb(0x00, 0xff, 0xff),
            qRgb(0xff, 0xff, 0xff)};
}

// Every pixel is drawn in a palette colour without antialiasing, so this
// finds an exact entry; the nearest one is a guard, not a dither.
uchar indexOf(QRgb pixel, const QList<QRgb> &table)
{
    if (qAlpha(pixel) < 128)
        return 0;
    int best = 1;
    int bestDistance = std::numeric_limits<int>::max();
    for (int i = 1; i < table.size(); ++i) {
        const int dr = qRed(pixel) - qRed(table[i]);
        const int dg = qGreen(pixel) - qGreen(table[i]);
        const int db = qBlue(pixel) - qBlue(table[i]);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return uchar(best);
}

void drawIcon(QPainter &p)
{
    const QColor black(0x00, 0x00, 0x00), white(0xff, 0xff, 0xff), red(0xff, 0x00, 0x00),
        darkRed(0x80, 0x00, 0x00), darkBlue(0x00, 0x00, 0x80), grey(0x80, 0x80, 0x80),
        lightGrey(0xc0, 0xc0, 0xc0), cyan(0x00, 0xff, 0xff), darkCyan(0x00, 0x80, 0x80),
        darkYellow(0x80, 0x80, 0x00), yellow(0xff, 0xff, 0x00);

    // The month page: a white sheet with a red heading band and rings on top.
    p.fillRect(QRect(2, 3, 21, 25), black);
    p.fillRect(QRect(3, 4, 19, 23), white);
    p.fillRect(QRect(3, 4, 19, 5), red);
    p.fillRect(QRect(3, 8, 19, 1), darkRed);
    p.fillRect(QRect(24 - 1, 5, 1, 23), grey); // shadow at the right
    p.fillRect(QRect(4, 28, 20, 1), grey);     // and at the bottom
    for (int x : {6, 12, 17}) {
        p.fillRect(QRect(x, 1, 2, 5), black);
        p.fillRect(QRect(x, 2, 1, 3), lightGrey);
    }
    // The days of the month.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 5; ++col)
            p.fillRect(QRect(5 + col * 3 + (col > 2 ? 1 : 0), 11 + row * 4, 2, 2), darkBlue);

    // The magnifying glass over the lower right of the page.
    p.setPen(Qt::NoPen);
    p.setBrush(black);
    p.drawEllipse(QRect(12, 11, 15, 15));
    p.setBrush(darkCyan);
    p.drawEllipse(QRect(14, 13, 11, 11));
    p.setBrush(cyan);
    p.drawEllipse(QRect(15, 14, 8, 8));
    p.fillRect(QRect(17, 16, 2, 2), white); // the glint
    p.fillRect(QRect(16, 18, 1, 1), white);
    // The handle, drawn as a diagonal of small squares.
    for (int i = 0; i < 6; ++i) {
        p.fillRect(QRect(24 + i, 23 + i, 3, 3), black);
    }
    for (int i = 0; i < 5; ++i) {
        p.fillRect(QRect(25 + i, 24 + i, 2, 2), i % 2 ? yellow : darkYellow);
    }
}

} // namespace

QImage appIconImage()
{
    QImage canvas(32, 32, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing, false);
        drawIcon(p);
    }

    const QList<QRgb> table = iconColourTable();
    QImage icon(32, 32, QImage::Format_Indexed8);
    icon.setColorTable(table);
    for (int y = 0; y < 32; ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
        uchar *dst = icon.scanLine(y);
        for (int x = 0; x < 32; ++x)
            dst[x] = indexOf(src[x], table);
    }
    return icon;
}

QImage appIconImage(int size)
{
    const QImage icon = appIconImage().convertToFormat(QImage::Format_ARGB32);
    if (size == icon.width())
        return icon;
    const bool whole = size % icon.width() == 0;
    return icon.scaled(size, size, Qt::IgnoreAspectRatio,
                       whole ? Qt::FastTransformation : Qt::SmoothTransformation);
}

QString appIconSvg()
{
    const QImage icon = appIconImage();
    const QList<QRgb> table = icon.colorTable();
    QString svg
        = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" "
                         "viewBox=\"0 0 32 32\" shape-rendering=\"crispEdges\">\n");
    // One rectangle for each run of a colour along a row.
    for (int y = 0; y < icon.height(); ++y) {
        const uchar *row = icon.constScanLine(y);
        for (int x = 0; x < icon.width();) {
            int end = x + 1;
            while (end < icon.width() && row[end] == row[x])
                ++end;
            if (row[x] != 0)
                svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"1\" "
                                      "fill=\"%4\"/>\n")
                           .arg(x)
                           .arg(y)
                           .arg(end - x)
                           .arg(QColor(table[row[x]]).name());
            x = end;
        }
    }
    return svg + QStringLiteral("</svg>\n");
}

QIcon appIcon()
{
    return QIcon(QPixmap::fromImage(appIconImage()));
}

} // namespace tobrin
