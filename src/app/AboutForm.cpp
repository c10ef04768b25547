/*
 * Builds a fixed-size modal box with two labels that act as links, and hands their addresses to a
 * replaceable static function. A left-button release on a link reaches the dialog through its
 * event filter, which calls that link's click method, and from there the address goes to
 * OpenAddress. Link colours are worked out from the dialog's palette, once after the labels exist
 * and again on each palette change. However the user dismisses the box, it ends through OKClick.
 */
#include "AboutForm.h"

#include "FormControls.h"
#include "LinkRights.h"
#include "support/MessageBox.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

std::function<void(const QString&)> TAboutForm::OpenAddress = [](const QString& address) {
  // Run as root, the link is opened with the rights of the user who started the program, or not
  // at all; a link the desktop cannot open fails silently.
  QString why;
  // The message needs the reason that a false return leaves in why; it also shows the address, so
  // the user can open it by hand.
  if (!OpenLinkWithUserRights(address, why))
    LogMessageBox(QStringLiteral("The link was not opened: Echolant runs with root rights and opens links only as "
                                 "the user who started it, which it cannot do here (%1). Open %2 yourself.")
                      .arg(why, address),
                  QStringLiteral("About Echolant"), MB_OK);
};

// The macro must expand to a string literal, since QStringLiteral takes nothing else; the same
// goes for the two functions below.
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
  // CustomizeWindowHint switches off the default title bar hints, so the frame gets just the ones
  // listed here.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setModal(true);
  setFixedSize(342, 177);
  setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11));

  Label1 = MakeLabel(this, QRect(8, 16, 321, 24), QStringLiteral("Elant"), Qt::AlignHCenter);
  Label1->setFont(PixelFont(QStringLiteral("Arial"), 19));
  Label2 = MakeLabel(this, QRect(8, 48, 321, 13), QStringLiteral("Echolant.  V4.00 Beta 1"), Qt::AlignHCenter);
  Label3 = MakeLabel(this, QRect(8, 64, 321, 13), NoticeLine(), Qt::AlignHCenter);
  Label4 = MakeLabel(this, QRect(24, 96, 47, 13), QStringLiteral("Web Site:"));
  WebSiteLabel = MakeLabel(this, QRect(120, 96, 107, 13), WebSiteAddress());
  Label6 = MakeLabel(this, QRect(24, 112, 68, 13), QStringLiteral("Email Support:"));
  AutoSizeLabel(Label4, Label4->width());
  AutoSizeLabel(Label6, Label6->width());
  EmailAddressLabel = MakeLabel(this, QRect(120, 112, 95, 13), SupportEmailAddress());

  for (QLabel* link : {WebSiteLabel, EmailAddressLabel}) {
    QFont font = PixelFont(QStringLiteral("MS Sans Serif"), 11);
    font.setUnderline(true);
    link->setFont(font);
    link->setCursor(Qt::PointingHandCursor);
    AutoSizeLabel(link);
    // A QLabel has no clicked signal, so the dialog watches the label's mouse events in
    // eventFilter.
    link->installEventFilter(this);
  }
  ColorLinks();
  // The address alone would not tell a screen reader what it is for, so the caption is put in
  // front.
  WebSiteLabel->setAccessibleName(Label4->text() + u' ' + WebSiteAddress());
  EmailAddressLabel->setAccessibleName(Label6->text() + u' ' + SupportEmailAddress());

  OK = new QPushButton(QStringLiteral("OK"), this);
  // Centred by hand in the fixed width: (342 - 75) / 2 = 133.5, rounded to 134.
  OK->setGeometry(134, 142, 75, 25);
  OK->setDefault(true);
  OK->setFocus();
  connect(OK, &QPushButton::clicked, this, &TAboutForm::OKClick);
}

void TAboutForm::OKClick()
{
  done(QDialog::Accepted);  // mrOk
}

// Must not call QDialog::reject, which would end the box with Rejected; OKClick calls done
// directly, so there is no recursion either.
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

// Lightness runs from 0 to 255: a window colour of 127 counts as dark and takes the palette's link
// colour, while 128 still gets blue.
QColor TAboutForm::LinkColor(const QPalette& palette)
{
  // Blue on a dark window colour reads at about 1.4:1; the palette's own link colour is made for it.
  if (palette.color(QPalette::Window).lightness() < 128) return palette.color(QPalette::Link);
  return QColor(Qt::blue);
}

void TAboutForm::ColorLinks()
{
  if (!WebSiteLabel || !EmailAddressLabel) return;  // palette changes while the box is being built
  const QColor color = LinkColor(palette());
  for (QLabel* link : {WebSiteLabel, EmailAddressLabel}) {
    QPalette linkPalette = link->palette();
    // The label draws its text in the WindowText role. Once set here, that role no longer follows
    // the dialog's palette, which is why changeEvent has to work it out again.
    linkPalette.setColor(QPalette::WindowText, color);
    link->setPalette(linkPalette);
  }
}

void TAboutForm::changeEvent(QEvent* event)
{
  if (event->type() == QEvent::PaletteChange) ColorLinks();
  QDialog::changeEvent(event);
}

void TAboutForm::showEvent(QShowEvent* event)
{
  if (const QScreen* shownOn = screen()) {
    // The frame's rectangle, title bar included, is centred, and move also takes the frame's
    // corner, so the two agree.
    QRect frame = frameGeometry();
    frame.moveCenter(shownOn->availableGeometry().center());
    move(frame.topLeft());
  }
  QDialog::showEvent(event);
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event)
{
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == WebSiteLabel) WebSiteLabelClick();
    if (watched == EmailAddressLabel) EmailAddressLabelClick();
  }
  // The event is not swallowed: the label still receives the release after the link has been
  // opened.
  return QDialog::eventFilter(watched, event);
}
