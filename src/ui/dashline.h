#pragma once

#include <QWidget>

namespace tobrin {

// A straight horizontal line one pixel thick across the whole widget, in the
// window's text colour: the short dash between the two month boxes.
class DashLine : public QWidget {
    Q_OBJECT
public:
    explicit DashLine(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tobrin
