#pragma once

#include <QDialog>
#include <QPointer>

class QTableWidget;

// The user's alert rules, one row each (its name, host, metric, window, raise and clear levels and
// command), edited in a table and written back when OK is pressed. Rules that cannot be used are
// named in a message box after saving; they are kept as typed, so they can be mended.
class TAlertsForm : public QDialog {
  Q_OBJECT
public:
  explicit TAlertsForm(QWidget* parent = nullptr);

  // Shows the dialog of this owner, made on first use.
  static void Open(QPointer<TAlertsForm>& form, QWidget* parent);

  // The table's columns, in the order of the stored values.
  enum TColumn { ac_Name, ac_Host, ac_Metric, ac_Window, ac_Raise, ac_Clear, ac_Command, ac_Count };
  QTableWidget* Table() const { return FTable; }
  // Writes the table's rules in place of the stored ones; false with the reason when the store
  // cannot be written. Problems of rules that were written but cannot be used go to problems.
  bool Save(QString& error, QStringList& problems);

private:
  void Load();
  void AddRow();
  void Accept();

  QTableWidget* FTable = nullptr;
};
