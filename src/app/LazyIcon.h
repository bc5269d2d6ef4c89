#pragma once

#include <QIcon>
#include <QList>
#include <QSize>
#include <QString>

// An icon of one picture file per size whose files are read the first time it
// is drawn or asked about, not when it is made: a window that takes it as its
// icon pays for the decoding only once the window system wants the picture.
// It then behaves as an icon built with QIcon::addFile for each file.
struct IconFile {
  QString fileName;
  QSize size;
};
QIcon LazyFileIcon(const QList<IconFile>& files);
