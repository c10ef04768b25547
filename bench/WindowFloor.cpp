// elant-window-floor: the floor under the program's window, for window_bench.sh. A bare Qt Widgets
// window of the program's size with six fixed-size value labels and a 360 x 50 graph that scrolls
// two columns per tick, repainted once per 50 ms tick, which sends one bare echo request to
// 127.0.0.1 (a datagram ICMP socket read by a socket notifier; no stamps, no matching, no
// records). Each tick sets two labels (the request sent, the last reply) as the program does;
// the graph draws one new bar. Runs until it is ended.
#include "BareEcho.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace {

class TGraph : public QWidget {
public:
  explicit TGraph(QWidget* parent) : QWidget(parent), FImage(360, 50, QImage::Format_RGB32)
  {
    FImage.fill(Qt::black);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  void Shift(QRgb colour, int height)
  {
    for (int y = 0; y < FImage.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(FImage.scanLine(y));
      std::copy(line + 2, line + FImage.width(), line);
      line[FImage.width() - 2] = line[FImage.width() - 1] = y >= FImage.height() - height ? colour : qRgb(0, 0, 0);
    }
    scroll(-2, 0);
    update(QRect(FImage.width() - 2, 0, 2, FImage.height()));
  }

protected:
  void paintEvent(QPaintEvent* event) override
  {
    QPainter painter(this);
    painter.drawImage(event->rect(), FImage, event->rect());
  }

private:
  QImage FImage;
};

}  // namespace

int main(int argc, char** argv)
{
  // As the program does: images over the X connection, without a round trip per flush.
  qputenv("QT_XCB_NO_MITSHM", "1");
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Echolant: 127.0.0.1"));
  window.setFixedSize(409, 263);
  window.setAutoFillBackground(true);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(13);
  window.setFont(font);
  std::vector<QLabel*> values;
  for (int i = 0; i < 6; ++i) {
    auto* label = new QLabel(&window);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(104, 76 + 20 * i, 120, 16);
    label->setFixedSize(120, 16);
    values.push_back(label);
  }
  auto* graph = new TGraph(&window);
  graph->setGeometry(39, 204, 360, 50);
  window.show();

  TBareEcho echo;
  if (!echo.Open()) return 1;
  int sent = 0, replies = 0;
  QSocketNotifier notifier(echo.Fd, QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] { replies += echo.Receive() ? 1 : 0; });
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(50);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    echo.Send(static_cast<uint16_t>(sent));
    ++sent;
    values[0]->setText(QString::number(sent));
    values[1]->setText(QStringLiteral("%1 (1ms)").arg(replies));
    graph->Shift(qRgb(26, 214, 255), 10 + sent % 30);
  });
  tick.start();
  return app.exec();
}
