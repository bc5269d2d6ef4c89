#pragma once
#include <QByteArray>
#include <QRectF>
#include <QString>
#include <vector>

// Bookmarks and links for a PDF written by QPdfWriter, which writes neither:
// they are appended as an incremental update (new objects, a new version of
// the catalogue and of the pages' annotation arrays, a cross-reference
// section pointing back to the original one), so nothing the writer wrote
// moves.

struct PdfDestination {
  int page = 0;   // 0-based page of the file
  qreal top = 0;  // PDF points from the bottom of the page
};

struct PdfOutlineItem {
  QString title;
  PdfDestination destination;
  std::vector<PdfOutlineItem> children;
};

struct PdfLink {
  int page = 0;  // the page the link area is on
  QRectF area;   // PDF points, origin at the bottom left
  PdfDestination destination;
};

// Returns `pdf` with the update appended; on a file whose structure it does
// not know, returns an empty array and says why in `error`.
QByteArray AddPdfNavigation(const QByteArray& pdf, const std::vector<PdfOutlineItem>& outline,
                            const std::vector<PdfLink>& links, QString* error);
