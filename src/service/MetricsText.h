#pragma once

#include "HostCounters.h"

#include <QByteArray>
#include <QString>
#include <vector>

// One host's figures at the moment of a scrape.
struct THostSample {
  QString Host;
  QString Address;
  THostCounters Counters;
  double JitterSeconds = 0;
  bool Up = true;  // false while the no-reply note stands
  struct TAlert {
    QString Rule;
    bool Active = false;
  };
  std::vector<TAlert> Alerts;
};

enum TExpositionFormat : uint8_t {
  ef_Prometheus,   // the Prometheus text format 0.0.4
  ef_OpenMetrics,  // OpenMetrics 1.0.0 text, ending in "# EOF"
};

// The Content-Type header value of a format.
QByteArray ExpositionContentType(TExpositionFormat format);
// The format a scraper asks for in its Accept header: OpenMetrics when it names
// application/openmetrics-text with a weight (q) above 0 and not below that of text/plain, else
// the Prometheus text format.
TExpositionFormat FormatForAccept(const QByteArray& accept);
// A label value with backslash, double quote and line feed escaped as both formats want.
QString EscapeLabelValue(const QString& value);
// The shortest text that reads back as the same double, NaN and the infinities as both formats
// write them; Go's and Python's parsers take it.
QByteArray NumberText(double value);

// A metrics page as it is written, family by family; the pages of hosts and of path traces add
// their samples.
class TExpositionPage {
public:
  explicit TExpositionPage(TExpositionFormat format) : FFormat(format) {}

  // Starts a family. A counter family's name in OpenMetrics leaves out the samples' "_total".
  void Family(const char* name, const char* type, const char* help);

protected:
  TExpositionFormat FFormat;
  QByteArray FText;
};

// The whole page of metrics for these hosts.
QByteArray RenderMetrics(const std::vector<THostSample>& hosts, TExpositionFormat format);
