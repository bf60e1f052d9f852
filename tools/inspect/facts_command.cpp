// kelvaro-inspect facts: what a fleet's inventory needs to know of this
// workstation, as one JSON document on standard output: each registered
// product's program and its version, the last update that ended well (which
// a rollback would take back) and whether an interrupted update left changes
// to undo. Nothing is changed. The roll-out's facts module reads it.
//
//   {"products": [{"name": "Torvida", "program": "C:\\...\\WKTorvida2.dll",
//                  "version": "1.2.3.9"}],
//    "lastUpdate": {"date": "2026-12-13T10:00:00", "update": "MajTorvida",
//                   "product": "Torvida"} or null,
//    "interruptedRun": false}
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "command_registry.h"
#include "engine/change_journal.h"
#include "engine/last_update_rollback.h"
#include "engine/workstation_actions.h"
#include "products/product_paths.h"
#include "products/product_table.h"
#include "support/errors.h"

namespace inspect {
namespace {

using kelvaro::JournalContents;
using kelvaro::JournalRecord;
using kelvaro::JournalState;

// Every product whose program is registered and present. A registration
// that cannot be read is left out: the inventory shows what is installed.
QJsonArray Products() {
  QJsonArray products;
  for (int row = 1; row < kelvaro::kProductCount; ++row) {
    const QString name = kelvaro::ProductName(kelvaro::TAppNameType(row));
    QString program;
    try {
      program = kelvaro::GetProductProgramPath(name, true);
    } catch (const kelvaro::Error&) {
      continue;
    }
    if (program.isEmpty() || program.endsWith(QLatin1Char('\\')) || !kelvaro::FileExists(program)) continue;
    products.append(QJsonObject{{QStringLiteral("name"), name},
                                {QStringLiteral("program"), program},
                                {QStringLiteral("version"), kelvaro::FileVersionText(program)}});
  }
  return products;
}

QJsonValue LastUpdate() {
  const JournalContents last = kelvaro::ReadJournalFile(kelvaro::LastUpdatePath());
  if (last.state != JournalState::Kept) return QJsonValue();
  QString date;
  for (const JournalRecord& r : last.records) {
    if (r.kind == JournalRecord::Begin) date = QDateTime::fromSecsSinceEpoch(r.when).toString(Qt::ISODate);
  }
  return QJsonObject{{QStringLiteral("date"), date},
                     {QStringLiteral("update"), kelvaro::LastUpdateName(last)},
                     {QStringLiteral("product"), kelvaro::LastUpdateProduct(last)}};
}

int ShowFacts(const QStringList& args) {
  if (!args.isEmpty()) {
    Err(QStringLiteral("usage: kelvaro-inspect facts"));
    return 64;
  }
  const JournalState journal = kelvaro::ReadJournalFile().state;
  const QJsonObject facts{
      {QStringLiteral("products"), Products()},
      {QStringLiteral("lastUpdate"), LastUpdate()},
      {QStringLiteral("interruptedRun"), journal == JournalState::Open || journal == JournalState::Damaged}};
  Out(QString::fromUtf8(QJsonDocument(facts).toJson(QJsonDocument::Compact)));
  return 0;
}

const InspectCommand kFacts("facts", "facts",
                            "the products' versions and the last update, as JSON for an inventory of the fleet",
                            ShowFacts);

}  // namespace
}  // namespace inspect
