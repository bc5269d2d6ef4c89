#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// Names too wide for their list row are shortened in the middle with "…",
// keeping their beginning and their end. Many names differ only near their
// end ("广州从化区(单一重现期)", "广州从化区(长历时单一重现期)") or only in the
// middle ("成都第1降雨分区", "成都第3降雨分区"): where the "…" goes is chosen so
// that the shortened name matches as few of the other names as possible, and
// among those choices the one nearest the middle.

// The pixel width of a text in the list's font.
using TextWidth = std::function<int(const QString&)>;

// `name` within `width` pixels, or `name` itself when it fits. `others` are
// the other names of the same list (the name itself may be among them).
QString ElideName(const QString& name, int width, const QStringList& others, const TextWidth& measure);
