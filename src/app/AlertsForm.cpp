/*
 * Edits the alert rules kept as subkeys of one registry key, one table row per rule. The
 * constructor builds the table and fills it from the store with Load; from then on the table holds
 * the working copy, and the store stays untouched until OK runs Accept. Accept calls Save, which
 * replaces the whole stored set and then loads the rules back to learn which cannot be used.
 * Cancel closes the dialog without writing.
 */
#include "AlertsForm.h"

#include "service/AlertRule.h"
#include "settings/MyReg.h"
#include "settings/MyRegistry.h"
#include "support/MessageBox.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Indexed by TColumn, so the order must match the enum: ac_Window is 3 and gives "Window". Entry 0
// is empty because a rule's name is the name of its key, not a value in it.
const QStringList ValueNames{"", "Host", "Metric", "Window", "Raise", "Clear", "Command"};

}  // namespace

TAlertsForm::TAlertsForm(QWidget* parent) : QDialog(parent)
{
  setWindowTitle(QStringLiteral("Alerts"));
  auto* layout = new QVBoxLayout(this);
  FTable = new QTableWidget(0, ac_Count, this);
  FTable->setAccessibleName(QStringLiteral("Alert rules"));
  FTable->setHorizontalHeaderLabels({"Name", "Host (empty: every host)", "Metric (loss, rtt, rtt95, jitter, outage)",
                                     "Window", "Raise", "Clear", "Command"});
  FTable->horizontalHeader()->setStretchLastSection(true);
  FTable->verticalHeader()->setVisible(false);
  layout->addWidget(FTable, 1);

  auto* rows = new QHBoxLayout;
  auto* add = new QPushButton(QStringLiteral("&Add"), this);
  auto* remove = new QPushButton(QStringLiteral("&Remove"), this);
  rows->addWidget(add);
  rows->addWidget(remove);
  rows->addStretch(1);
  layout->addLayout(rows);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);

  connect(add, &QPushButton::clicked, this, &TAlertsForm::AddRow);
  connect(remove, &QPushButton::clicked, this, [this] {
    // currentRow is -1 when no cell is current, as in an empty table; then nothing is removed.
    if (FTable->currentRow() >= 0) FTable->removeRow(FTable->currentRow());
  });
  // OK goes to Accept, not straight to QDialog::accept, so that the rules are saved before the
  // dialog closes.
  connect(buttons, &QDialogButtonBox::accepted, this, &TAlertsForm::Accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(900, 300);
  Load();
}

// Closing deletes the dialog, which sets the caller's QPointer to null, so the next call makes a
// new one that reads the store again. While it is open, a further call just brings the same dialog
// to the front, with its unsaved edits.
void TAlertsForm::Open(QPointer<TAlertsForm>& form, QWidget* parent)
{
  if (!form) {
    form = new TAlertsForm(parent);
    form->setAttribute(Qt::WA_DeleteOnClose);
  }
  form->show();
  form->raise();
  form->activateWindow();
}

// The rules as stored, usable or not, so that one that cannot be used can be mended here.
void TAlertsForm::Load()
{
  QStringList names;
  {
    TMyRegistry registry(GetRegAccess(KEY_READ));
    registry.SetRootKey(HKEY_CURRENT_USER);
    // If the key cannot be opened, names stays empty and the table starts without rows.
    if (registry.OpenKeyReadOnly(AlertsKey)) registry.GetKeyNames(names);
  }
  for (const QString& name : names) {
    const QString key = AlertsKey + u'\\' + name;
    const int row = FTable->rowCount();
    FTable->insertRow(row);
    FTable->setItem(row, ac_Name, new QTableWidgetItem(name));
    for (int column = ac_Host; column < ac_Count; ++column) {
      // The window is stored as an integer and the other values as text, so it is read and turned
      // into text separately; a missing window shows as 0.
      const QString value = column == ac_Window
                                ? QString::number(ReadRegInteger(HKEY_CURRENT_USER, key, ValueNames[column], 0))
                                : ReadRegString(HKEY_CURRENT_USER, key, ValueNames[column]);
      FTable->setItem(row, column, new QTableWidgetItem(value));
    }
  }
}

void TAlertsForm::AddRow()
{
  const int row = FTable->rowCount();
  FTable->insertRow(row);
  // One default per column, in TColumn order. With two rows in the table the new one is named
  // rule3; its empty host stands for every host.
  const QStringList defaults{QStringLiteral("rule%1").arg(row + 1), QString(), "loss", "60", "20", "5", QString()};
  for (int column = 0; column < ac_Count; ++column)
    FTable->setItem(row, column, new QTableWidgetItem(defaults[column]));
  FTable->setCurrentCell(row, ac_Host);
}

bool TAlertsForm::Save(QString& error, QStringList& problems)
{
  const auto text = [this](int row, int column) {
    const QTableWidgetItem* item = FTable->item(row, column);
    // A cell without an item counts as empty text.
    return item ? item->text().trimmed() : QString();
  };
  try {
    {
      TMyRegistry registry;
      registry.SetRootKey(HKEY_CURRENT_USER);
      // The old set goes as a whole, since rules removed or renamed in the table would otherwise
      // stay in the store under their former keys.
      if (registry.KeyExists(AlertsKey)) registry.DeleteKey(AlertsKey);
    }
    for (int row = 0; row < FTable->rowCount(); ++row) {
      QString name = text(row, ac_Name);
      // A rule's name is a key's name: no backslashes; unnamed rules are numbered.
      name.replace(u'\\', u'_');
      // Checked after the replacement, so a name of one backslash becomes "_" and is not numbered.
      // An unnamed rule in the third row becomes rule3.
      if (name.isEmpty()) name = QStringLiteral("rule%1").arg(row + 1);
      const QString key = AlertsKey + u'\\' + name;
      for (int column = ac_Host; column < ac_Count; ++column) {
        if (column == ac_Window)
          WriteRegInteger(HKEY_CURRENT_USER, key, ValueNames[column], text(row, column).toInt());
        else
          WriteRegString(HKEY_CURRENT_USER, key, ValueNames[column], text(row, column));
      }
    }
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
    return false;
  }
  std::vector<QString> unusable;
  // Called just for its list of problems, with the rules read back from the store after writing.
  LoadAlertRules(unusable);
  for (const QString& problem : unusable) problems << problem;
  return true;
}

void TAlertsForm::Accept()
{
  QString error;
  QStringList problems;
  if (!Save(error, problems)) {
    MessageBoxW(this, error, QStringLiteral("Error"), MB_OK);
    // The dialog stays open with the table as edited, so the user can try again or cancel.
    return;
  }
  if (!problems.isEmpty())
    MessageBoxW(this,
                QStringLiteral("These rules are kept but not used until they are mended:\n") + problems.join(u'\n'),
                QStringLiteral("Alerts"), MB_OK);
  accept();
}
