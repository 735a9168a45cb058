#include "ui/form1.h"

namespace tobrin {

Form1::Form1(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("   tobrin utility v.0.0.0.9"));
}

} // namespace tobrin
