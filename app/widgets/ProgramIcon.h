// The program's icon, drawn rather than shipped as a picture file.
#pragma once

#include <QIcon>

QIcon ParlowenIcon();
