#pragma once

#include <QHostAddress>
#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;
class TPathModel;
class TPathProber;
class TPathTarget;
struct TRouteChange;

// The path window, "Echolant Path - HOST": every hop to a host traced over time. A host box with
// size and interval, reverse names on or off, Start and Stop; the hop table (figures and a
// timeline per hop, routers that limit their own answers greyed with the reason), the route
// changes seen, and a status line. The host's name is looked up without blocking the window.
class TPathForm : public QMainWindow {
  Q_OBJECT
public:
  // Makes the prober of a trace to an address, requests of `size` bytes as the main window counts
  // them (ICMP header and data); null with a reason when it cannot. Tests put a scripted one in
  // place of the echo engine's.
  using TProberFactory =
      std::function<std::unique_ptr<TPathProber>(const QHostAddress& address, uint16_t size, QString& error)>;
  static TProberFactory ProberFactory;
  // Whether new windows look up the hops' reverse names; tests switch it off.
  static bool NamesByDefault;

  // A window for host (empty: the user types one), with the size in bytes and the interval in ms.
  explicit TPathForm(const QString& host = {}, uint16_t size = 64, uint32_t intervalMs = 1000);
  ~TPathForm() override;

  // Opens a window of its own (deleted when closed) for host and starts tracing it.
  static TPathForm* Open(const QString& host, uint16_t size, uint32_t intervalMs);
  // Deletes every path window still there; the program's end calls it once the engine is down.
  static void DeleteAll();
  // Whether a path window traces host now (its rounds go into the history already).
  static bool Traces(const QString& host);

  void StartClick();
  void StopClick();
  TPathModel& Model() const { return *FModel; }
  TPathTarget* Target() const { return FTarget.get(); }

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  friend class TPathFormProbe;

  void CreateControls();
  void HostFound(const QString& host, const QHostAddress& address);
  void AddRouteChange(const TRouteChange& change);
  void ShowRunState();
  void ShowStatus(const QString& text);
  // The interval box's value, at least the trace's minimum; the box shows what is used.
  uint32_t IntervalMs();

  QLineEdit* HostName = nullptr;
  QLineEdit* Size = nullptr;
  QLineEdit* Interval = nullptr;
  QCheckBox* Names = nullptr;
  QPushButton* Start = nullptr;
  QPushButton* Stop = nullptr;
  QTableView* Table = nullptr;
  QTableWidget* Changes = nullptr;
  QLabel* Status = nullptr;

  TPathModel* FModel = nullptr;
  std::unique_ptr<TPathTarget> FTarget;
  QString FTargetHost;    // what the host box said when the trace began
  int FLookupId = -1;     // the name look-up under way; -1 when none
  bool FLooking = false;  // a look-up is under way (Stop cancels it)
};
