#pragma once
#include <QString>
#include <QStringList>

// The area pictures beside the program: "res/<province>.<ext>" or
// "res/<province>-<city>.<ext>".

// True when `name` can stand as a picture file's name as it is: not empty, no
// path separator, no "..", no character that a file name may not carry, no
// leading or trailing blank or dot. Province and city names come from the
// database and from the user's custom file; one that fails this has no
// picture and never reaches the file system.
bool IsSafePictureName(const QString& name);

// The files to try, in order: for each extension ".jpg", ".png", ".gif",
// ".bmp", first the province's picture, then the city's. Names that are not
// safe are left out (a city name that is not safe leaves only the province's
// pictures). `resDir` is the "res" folder, with or without a final separator.
QStringList AreaPictureCandidates(const QString& resDir, const QString& province, const QString& city);
