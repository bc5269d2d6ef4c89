#include "app/LazyIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <memory>

namespace {

class LazyFileIconEngine : public QIconEngine {
 public:
  explicit LazyFileIconEngine(QList<IconFile> files) : files_(std::move(files)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return loaded().actualSize(size, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return loaded().pixmap(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return loaded().availableSizes(mode, state);
  }
  void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override {
    loaded().addPixmap(pixmap, mode, state);
  }
  void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    loaded().addFile(fileName, size, mode, state);
  }
  // As for QIcon, an icon with file names is not empty; asked before the
  // files are read (a window asks when it takes the icon), it reads nothing.
  bool isNull() override { return icon_ ? icon_->isNull() : files_.isEmpty(); }
  QString key() const override { return QStringLiteral("LazyFileIconEngine"); }
  QIconEngine* clone() const override {
    auto* copy = new LazyFileIconEngine(files_);
    if (icon_) copy->icon_ = std::make_unique<QIcon>(*icon_);
    return copy;
  }

 private:
  QIcon& loaded() {
    if (!icon_) {
      icon_ = std::make_unique<QIcon>();
      for (const IconFile& file : files_) icon_->addFile(file.fileName, file.size);
    }
    return *icon_;
  }

  QList<IconFile> files_;
  // Empty until first used; then the icon the files make.
  std::unique_ptr<QIcon> icon_;
};

}  // namespace

QIcon LazyFileIcon(const QList<IconFile>& files) { return QIcon(new LazyFileIconEngine(files)); }
