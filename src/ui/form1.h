#pragma once

#include <QMainWindow>

namespace tobrin {

// The main window. Filled in with the window's own work.
class Form1 : public QMainWindow {
    Q_OBJECT
public:
    explicit Form1(QWidget *parent = nullptr);
};

} // namespace tobrin
