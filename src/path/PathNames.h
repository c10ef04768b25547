#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

// Reverse names of the addresses on a path, looked up in the background (Qt's own lookup threads)
// and kept: an address is looked up once, and nothing waits for the answer.
class TPathNames : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  // The name of an address when known (empty when it has none or the lookup has not ended), and
  // a lookup started when it has not been asked before.
  QString Name(const QString& address);

signals:
  // A lookup ended with a name.
  void NameFound(const QString& address, const QString& name);

private:
  QHash<QString, QString> FNames;
  QSet<QString> FAsked;
};
