#pragma once
#include <QLocale>
#include <QTranslator>

// Qt's own dialogs in Chinese whatever the system's language: Qt's Chinese
// translation, the few texts it lacks (the file dialog's "Folder" type,
// among others) and Chinese as the default locale, from which the file
// dialog takes the file types' descriptions ("PNG 图像"). Installed for the
// object's lifetime; the program holds one from start to end.
class QtChinese {
 public:
  QtChinese();
  ~QtChinese();
  QtChinese(const QtChinese&) = delete;
  QtChinese& operator=(const QtChinese&) = delete;

  // The texts Qt's Chinese translation leaves in English.
  class MissingTexts : public QTranslator {
   public:
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
  };

 private:
  QLocale previous_;
  QTranslator qtbase_;
  MissingTexts missing_;
  bool qtbaseLoaded_ = false;
};
