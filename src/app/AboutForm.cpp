#include "AboutForm.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

std::function<void(const QString&)> TAboutForm::OpenAddress = [](const QString& address) {
  QDesktopServices::openUrl(QUrl(address));  // a link that cannot be opened fails silently
};

namespace {

QFont SansFont(const QString& family, int pixelHeight)
{
  QFont font(family);
  font.setPixelSize(pixelHeight);
  return font;
}

QLabel* MakeLabel(QWidget* parent, int left, int top, int width, int height, const QString& caption,
                  Qt::Alignment alignment = Qt::AlignLeft)
{
  auto* label = new QLabel(caption, parent);
  label->setGeometry(left, top, width, height);
  label->setAlignment(alignment | Qt::AlignTop);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

QString TAboutForm::WebSiteAddress()
{
  return QStringLiteral(ELANT_WEB_SITE);
}

QString TAboutForm::SupportEmailAddress()
{
  return QStringLiteral(ELANT_SUPPORT_EMAIL);
}

QString TAboutForm::NoticeLine()
{
  return QStringLiteral(ELANT_NOTICE);
}

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner)
{
  setWindowTitle(QStringLiteral("About Echolant"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setModal(true);
  setFixedSize(342, 177);
  setFont(SansFont(QStringLiteral("MS Sans Serif"), 11));

  Label1 = MakeLabel(this, 8, 16, 321, 24, QStringLiteral("Elant"), Qt::AlignHCenter);
  Label1->setFont(SansFont(QStringLiteral("Arial"), 19));
  Label2 = MakeLabel(this, 8, 48, 321, 13, QStringLiteral("Echolant.  V4.00 Beta 1"), Qt::AlignHCenter);
  Label3 = MakeLabel(this, 8, 64, 321, 13, NoticeLine(), Qt::AlignHCenter);
  Label4 = MakeLabel(this, 24, 96, 47, 13, QStringLiteral("Web Site:"));
  WebSiteLabel = MakeLabel(this, 120, 96, 107, 13, WebSiteAddress());
  Label6 = MakeLabel(this, 24, 112, 68, 13, QStringLiteral("Email Support:"));
  EmailAddressLabel = MakeLabel(this, 120, 112, 95, 13, SupportEmailAddress());

  for (QLabel* link : {WebSiteLabel, EmailAddressLabel}) {
    QFont font = SansFont(QStringLiteral("MS Sans Serif"), 11);
    font.setUnderline(true);
    link->setFont(font);
    QPalette palette = link->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    link->setPalette(palette);
    link->setCursor(Qt::PointingHandCursor);
    link->adjustSize();
    link->installEventFilter(this);
  }
  WebSiteLabel->setAccessibleName(Label4->text() + u' ' + WebSiteAddress());
  EmailAddressLabel->setAccessibleName(Label6->text() + u' ' + SupportEmailAddress());

  OK = new QPushButton(QStringLiteral("OK"), this);
  OK->setGeometry(134, 142, 75, 25);
  OK->setDefault(true);
  OK->setFocus();
  connect(OK, &QPushButton::clicked, this, &TAboutForm::OKClick);
}

void TAboutForm::OKClick()
{
  done(QDialog::Accepted);  // mrOk
}

void TAboutForm::reject()
{
  OKClick();
}

void TAboutForm::WebSiteLabelClick()
{
  OpenAddress(WebSiteAddress());
}

void TAboutForm::EmailAddressLabelClick()
{
  OpenAddress(QStringLiteral("mailto:") + SupportEmailAddress());
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event)
{
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == WebSiteLabel) WebSiteLabelClick();
    if (watched == EmailAddressLabel) EmailAddressLabelClick();
  }
  return QDialog::eventFilter(watched, event);
}
