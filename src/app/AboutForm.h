#pragma once

#include <QColor>
#include <QDialog>
#include <QPalette>

class QLabel;
class QPushButton;

// The About box: product name and version, a notice line, and links to the web site and the
// support address, opened with the desktop's default handlers.
class TAboutForm : public QDialog {
  Q_OBJECT
public:
  explicit TAboutForm(QWidget* owner);

  QPushButton* OK = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* WebSiteLabel = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* EmailAddressLabel = nullptr;

  void OKClick();
  void WebSiteLabelClick();
  void EmailAddressLabelClick();

  static QString WebSiteAddress();
  static QString SupportEmailAddress();
  static QString NoticeLine();

  // Opens an address with the desktop's default handler; tests replace it.
  static std::function<void(const QString&)> OpenAddress;

  // The links' colour: blue as designed, or the palette's link colour where the window colour is
  // dark and blue would not read.
  static QColor LinkColor(const QPalette& palette);

  // Esc and the close box end the box the way OK does.
  void reject() override;

protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The box opens centred on the screen, not on its owner.
  void showEvent(QShowEvent* event) override;

private:
  void ColorLinks();
};
