#pragma once
// The program icon: a printer taking a download, drawn at 32 x 32 and 16 x 16.
#include <QIcon>
#include <QPixmap>

QPixmap ProgramIconPixmap(int size);
QIcon ProgramIcon();
