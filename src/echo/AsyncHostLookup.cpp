#include "AsyncHostLookup.h"

#include "HostLookup.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <arpa/inet.h>
#include <mutex>
#include <netdb.h>
#include <thread>
#include <vector>

// What a lookup's thread and the thread that asked share. Name is set before the thread starts;
// Address is written by the lookup's thread and read, after the hand-over through the delivery's
// lock, by the asking one; Done and Cancelled belong to the asking thread.
struct TAsyncHostLookup::TState {
  QByteArray Name;
  QString Address;
  TDone Done;
  bool Cancelled = false;
};

namespace {

// Hands finished lookups to the main thread: our own locked list, and Qt's event queue only for
// the wake-up (the thread sanitizer sees every hand-over of our data).
class TLookupDelivery : public QObject {
public:
  static TLookupDelivery& Instance()
  {
    // Made by the first lookup, on the thread that asked (the main thread); lives as long as the
    // program, as lookups may end after everything else.
    static auto* delivery = new TLookupDelivery;
    return *delivery;
  }

  void Post(std::shared_ptr<TAsyncHostLookup::TState> state)
  {
    {
      std::lock_guard lock(FLock);
      FDone.push_back(std::move(state));
      if (FDeliveryDue) return;
      FDeliveryDue = true;
    }
    QCoreApplication::postEvent(this, new QEvent(QEvent::User));
  }

protected:
  bool event(QEvent* e) override
  {
    if (e->type() != QEvent::User) return QObject::event(e);
    std::vector<std::shared_ptr<TAsyncHostLookup::TState>> done;
    {
      std::lock_guard lock(FLock);
      done.swap(FDone);
      FDeliveryDue = false;
    }
    for (const auto& state : done)
      if (!state->Cancelled && state->Done) {
        // Once: a Done that cancels or starts another lookup is not called again.
        const TAsyncHostLookup::TDone call = std::move(state->Done);
        state->Done = nullptr;
        call(state->Address);
      }
    return true;
  }

private:
  std::mutex FLock;
  std::vector<std::shared_ptr<TAsyncHostLookup::TState>> FDone;
  bool FDeliveryDue = false;
};

// The echo pinger's own order: the first IPv4 address, else the first IPv6 one.
QString LookUp(const QByteArray& name)
{
  uint32_t address = 0;
  if (GetHostByName(name, address)) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
  }
  sockaddr_in6 address6{};
  if (!LookUpIPv6(name, address6)) return {};
  // With its zone ("%eth0"), which a link-local address needs.
  char text[NI_MAXHOST] = {};
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address6), sizeof address6, text, sizeof text, nullptr, 0,
                  NI_NUMERICHOST) != 0)
    return {};
  return QString::fromLatin1(text);
}

}  // namespace

TAsyncHostLookup::TAsyncHostLookup(const QString& name, TDone done) : FState(std::make_shared<TState>())
{
  FState->Name = name.toLocal8Bit();
  FState->Done = std::move(done);
  TLookupDelivery& delivery = TLookupDelivery::Instance();
  // A thread per lookup: one name server that never answers must not hold back another host's.
  // Detached: a lookup that waits for its name server must not hold up the program's end.
  std::thread([state = FState, &delivery] {
    state->Address = LookUp(state->Name);
    delivery.Post(state);
  }).detach();
}

TAsyncHostLookup::~TAsyncHostLookup()
{
  FState->Cancelled = true;
}

bool TAsyncHostLookup::IsAddress(const QString& name)
{
  QByteArray text = name.toLatin1();
  if (text.size() > 2 && text.startsWith('[') && text.endsWith(']')) text = text.mid(1, text.size() - 2);
  in_addr address{};
  in6_addr address6{};
  if (inet_pton(AF_INET, text.constData(), &address) == 1) return true;
  // A zone after '%' names an interface, which needs no name server either.
  const qsizetype zone = text.indexOf('%');
  if (zone > 0) text.truncate(zone);
  return inet_pton(AF_INET6, text.constData(), &address6) == 1;
}
