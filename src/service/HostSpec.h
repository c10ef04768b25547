#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// One host to watch without a window, with its packet size (bytes) and interval (ms).
struct THostSpec {
  QString Host;
  uint16_t Size = 64;
  uint32_t Interval = 1000;
  bool operator==(const THostSpec&) const = default;
};

// Collects the hosts of a headless command line as the window's grammar hands them over (host,
// size and interval texts, in argument order). A size or interval switch belongs to the host
// named before it; one before the first host applies to every host that sets none of its own.
// So "elant -h:HOST -i:500" means what it means to the window, and "-i:500 a b" watches both
// every 500 ms. Texts are read as the window's Start reads its boxes.
class THostArguments {
public:
  void SetHostText(const QString& text);
  void SetSizeText(const QString& text);
  void SetIntervalText(const QString& text);
  // The hosts in the order named, each once (the first naming counts); empty host texts, as a
  // missing profile gives, are left out.
  std::vector<THostSpec> Hosts() const;

private:
  struct TEntry {
    QString Host;
    QString Size;  // null: the default
    QString Interval;
  };
  TEntry FDefaults;
  std::vector<TEntry> FEntries;
};

// The board's saved rows as hosts to watch, each host once.
std::vector<THostSpec> BoardHosts();
