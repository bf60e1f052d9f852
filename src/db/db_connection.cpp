/*
 * Owns a Firebird database handle, one shared transaction, two queries and a server-properties
 * object, wires them together, and runs two timers for presence and free disk space. Connect goes
 * through GetDBVersion. It disconnects, checks the client library, opens the database, checks the
 * client/server pairing, then reads the identifier and version in a read snapshot. A mismatch with
 * what Init stored throws. Transactions nest through a counter in the transaction's tag: only the
 * outermost bracket starts, commits or rolls back. Presence is registered on connect or through
 * AnnouncePresence, refreshed by a timer, and withdrawn in Disconnect.
 */
#include "db/db_connection.h"

#include "db/fb_library.h"
#include "db/table_reservation.h"
#include "db/workstation_identity.h"
#include "platform/system.h"
#include "support/errors.h"
#include "support/user_seam.h"

namespace kelvaro::db {

// Decimal megabytes, truncated: 1999999 bytes shows "1 Mb".
QString FreeMegabytes(qint64 bytes) { return QString::number(bytes / 1000000) + QStringLiteral(" Mb"); }

// Every child gets this as its parent, so it is deleted with the connection.
TdmDBConnection::TdmDBConnection(QObject* parent)
    : QObject(parent),
      IBDatabase(new IbDatabase(this)),
      GlobalTransaction(new IbTransaction(this)),
      GeneralQuery(new IbQuery(this)),
      IBSQL(new IbQuery(this)),
      IBServerProperties(new IbServerProperties(this)),
      DatabaseManager(new TDatabaseManager(this)),
      TimerUsers(new QTimer(this)),
      TimerCheckDiskSpace(new QTimer(this)) {
  setObjectName(QStringLiteral("dmDBConnection"));
  IBDatabase->setObjectName(QStringLiteral("IBDatabase"));
  GlobalTransaction->setObjectName(QStringLiteral("GlobalTransaction"));
  GeneralQuery->setObjectName(QStringLiteral("GeneralQuery"));
  IBSQL->setObjectName(QStringLiteral("IBSQL"));
  IBServerProperties->setObjectName(QStringLiteral("IBServerProperties"));

  IBDatabase->setSqlDialect(3);
  IBDatabase->setDefaultTransaction(GlobalTransaction);
  IBDatabase->params().clear();
  GlobalTransaction->setDefaultDatabase(IBDatabase);
  for (IbQuery* q : {GeneralQuery, IBSQL}) {
    q->setDatabase(IBDatabase);
    q->setTransaction(GlobalTransaction);
  }
  DatabaseManager->setDatabase(IBDatabase);
  DatabaseManager->setTransaction(GlobalTransaction);
  // Stays 0 until Init. Connect compares the database's version with it, so Connect before Init
  // expects version 0.
  DatabaseManager->DBVersion = 0;

  TimerUsers->setInterval(kUsersInterval);
  TimerCheckDiskSpace->setInterval(kDiskSpaceInterval);
  connect(TimerUsers, &QTimer::timeout, this, &TdmDBConnection::TimerUsersTimer);
  connect(TimerCheckDiskSpace, &QTimer::timeout, this, &TdmDBConnection::TimerCheckDiskSpaceTimer);
  // The timers start before any connection; both handlers do nothing while disconnected.
  TimerUsers->start();
  TimerCheckDiskSpace->start();
}

TdmDBConnection::~TdmDBConnection() {
  TimerUsers->stop();
  TimerCheckDiskSpace->stop();
  // Disconnect is noexcept, so nothing escapes the destructor.
  if (Connected()) Disconnect();
}

void TdmDBConnection::Init(int databaseVersion, const QString& databaseIdentifier,
                           const QString& databaseDescription, const QString& clientShortName) {
  DatabaseManager->DBVersion = databaseVersion;
  DatabaseManager->DBIdentifier = databaseIdentifier;
  DatabaseManager->DBDescription = databaseDescription;
  FClientShortName = clientShortName;
}

void TdmDBConnection::SetParams(const QString& ConnectionString, const QString& Username,
                                const QString& Role, const QString& Password) {
  // Disconnects first, so no open connection is left running under credentials that no longer
  // match the stored ones.
  Disconnect();
  DatabaseManager->ConnectionString = ConnectionString;
  DatabaseManager->UserName = Username;
  DatabaseManager->Role = Role;
  DatabaseManager->Password = Password;
}

void TdmDBConnection::ConnectAsKelvaro() {
  Disconnect();
  // Overwrites the stored user, role and password, so the user given to SetParams is gone for
  // later connects.
  DatabaseManager->UserName = kAdminUser;
  DatabaseManager->Role.clear();
  DatabaseManager->Password = kAdminPassword;
  Connect();
  // Checked once more: with free space between the two thresholds the
  // warning therefore shows twice.
  CheckFreeDiskSpace();
}

void TdmDBConnection::Connect() {
  QString dbi;
  int dbv = 0;
  // GetDBVersion leaves the database connected, with its reading transaction finished.
  GetDBVersion(&dbi, &dbv);
  // Versions must be equal, so a newer database is refused as well as an older one.
  if (dbi != DatabaseManager->DBIdentifier || dbv != DatabaseManager->DBVersion) {
    Disconnect();
    throw Error(QStringLiteral("La base de données n'est pas compatible avec le programme!\r\n\r\n") +
                QStringLiteral("Database : ") + dbi + QStringLiteral("\r\nVersion : ") +
                QString::number(dbv));
  }
  // A critical result has closed the connection already; the registration
  // below then fails quietly and Connect returns normally.
  CheckFreeDiskSpace();
  // Registers now only when presence is on and not deferred to the first write; otherwise
  // AnnouncePresence does it later.
  if (FRegistersPresence && !FPresenceOnFirstWrite) {
    DatabaseManager->RegisterUser(GetUserStr());
    FPresenceAnnounced = true;
  }
}

void TdmDBConnection::AnnouncePresence() {
  // Idempotent: once announced, later calls return until Disconnect clears the flag.
  if (!FRegistersPresence || FPresenceAnnounced || !Connected()) return;
  DatabaseManager->RegisterUser(GetUserStr());
  FPresenceAnnounced = true;
}

bool TdmDBConnection::Connected() const { return IBDatabase->connected(); }

void TdmDBConnection::Disconnect() noexcept {
  // A failed unregistration is swallowed so the close below always runs, and the flag is cleared
  // either way.
  try {
    if (Connected() && FPresenceAnnounced) DatabaseManager->UnRegisterUser(GetUserStr());
  } catch (...) {
  }
  FPresenceAnnounced = false;
  ClearAllConnections();
}

void TdmDBConnection::ClearAllConnections() noexcept {
  DatabaseManager->CloseAllConnections();
  // Forces the database closed before closing the queries and ending the transaction.
  IBDatabase->forceClose();
  GeneralQuery->close();
  IBSQL->close();
  if (GlobalTransaction->active()) {
    try {
      GlobalTransaction->rollback();
    } catch (...) {
      // When rollback itself fails, the handle's forced rollback ends the transaction anyway.
      GlobalTransaction->handle().forceRollback();
    }
  }
  // Resets the nesting counter, whatever brackets were open, so the next start opens a fresh
  // transaction.
  GlobalTransaction->tag = 0;
}

void TdmDBConnection::GetDBVersion(QString* DbI, int* DbV) {
  Disconnect();
  QString clientVersion;
  // The client library is checked before connecting and the server pairing after, because the
  // pairing needs both versions.
  CheckClientVersion(&clientVersion);
  IBDatabase->params().clear();
  if (DatabaseManager->ConnectionString.isEmpty())
    throw Error(QStringLiteral(
        "Le nom de la base de données manque.\r\nVeuillez compléter la configuration du programme."));
  DatabaseManager->Connect();
  CheckServerVersion(clientVersion);
  DoStartReadingTransaction();
  try {
    DatabaseManager->GetDBVersion(DbI, DbV);
    DoCommit();
  } catch (const std::exception& error) {
    DoRollback(error);
  }
}

TConnectionType TdmDBConnection::ConnectionType() const {
  return ConnectionTypeOf(DatabaseManager->ConnectionString);
}

qint64 TdmDBConnection::GetFreeDiskSpace() {
  const QString& text = DatabaseManager->ConnectionString;
  const qsizetype colon = text.indexOf(QLatin1Char(':'));
  QChar drive;
  // "C:\db\x.fdb" has its colon at 1 and gives 'C'. "server:D:\db\x.fdb" takes the letter after
  // the first colon, 'D'. No colon, or a colon at the end, throws.
  if (colon == 1) drive = text[0];
  else if (colon < 0 || colon + 1 >= text.size()) throw Error(QStringLiteral("0312181326"));
  else drive = text[colon + 1];

  DoStartReadingTransaction();
  try {
    // The drive letter goes into the query as text; GetFreeDiskSpace is a function the database
    // must provide.
    GeneralQuery->setSql(QStringLiteral("SELECT GetFreeDiskSpace('") + drive +
                         QStringLiteral("') FROM rdb$database"));
    GeneralQuery->open();
    // No row counts as 0, which CheckFreeDiskSpace reports as unknown.
    const qint64 free = GeneralQuery->eof() ? 0 : GeneralQuery->field(0).toLongLong();
    GeneralQuery->close();
    DoCommit();
    return free;
  } catch (const std::exception& error) {
    GeneralQuery->close();
    // DoRollback always throws, so control never passes the end of this function.
    DoRollback(error);
  }
}

FreeSpaceResult TdmDBConnection::CheckFreeDiskSpace() {
  // After one unknown answer the flag is set, and later calls return Skipped while it stays set.
  if (FDoNotCheckFreeSpace || !Connected()) return FreeSpaceResult::Skipped;
  const qint64 free = GetFreeDiskSpace();
  if (free <= 0) {
    FDoNotCheckFreeSpace = true;
    ShowWarningMessage(QStringLiteral(
        "Le serveur Firebird n'a pas pu déterminer la place restante sur le disque de la base de "
        "données!"));
    return FreeSpaceResult::Unknown;
  }
  // Tested before the low threshold so a critical amount disconnects rather than only warning.
  if (free < kCriticalFreeSpace) {
    Disconnect();
    ShowErrorMessage(QStringLiteral("Il n'y a plus assez de place sur le disque de la base de données!\r\n") +
                     FreeMegabytes(free));
    return FreeSpaceResult::Critical;
  }
  if (free < kLowFreeSpace) {
    ShowWarningMessage(QStringLiteral("L'espace disque pour la base de données est faible!\r\nVeuillez "
                                      "faire de la place sur le disque.\r\n") +
                       FreeMegabytes(free));
    return FreeSpaceResult::Low;
  }
  return FreeSpaceResult::Enough;
}

// The text must come out the same at registration and in Disconnect, which unregisters with a
// freshly built string.
QString TdmDBConnection::GetUserStr() const {
  if (platform::IsRemoteSession()) {
    uint32_t session = 0;
    // In a remote session the session number replaces the computer name, e.g. "name (3) - short";
    // a failed lookup shows 0.
    if (!GetProcessSessionId(platform::GetCurrentProcessId(), &session)) session = 0;
    return GetLocalUserName() + QStringLiteral(" (") + QString::number(session) +
           QStringLiteral(") - ") + FClientShortName;
  }
  return GetLocalUserName() + QStringLiteral(" (") + GetLocalComputerName() + QStringLiteral(") - ") +
         FClientShortName;
}

// --- Version checks ----------------------------------------------------------

void TdmDBConnection::CheckClientVersion(QString* clientVersion) {
  const QString version = ClientLibraryVersion();
  if (!IsKnownClientVersion(version)) throw Error(UnknownClientMessage(version));
  *clientVersion = version;
}

void TdmDBConnection::GetServerInfo(QString* ServerVersion, QString* ServerImplementation,
                                    int* ServiceVersion) {
  *ServerVersion = QStringLiteral("?");
  *ServerImplementation = QStringLiteral("?");
  *ServiceVersion = 0;
  // The services always log in as the admin user, whatever user the database connection uses.
  IBServerProperties->setLoginPrompt(false);
  IBServerProperties->params().clear();
  IBServerProperties->params() << QStringLiteral("user_name=") + kAdminUser
                               << QStringLiteral("password=") + kAdminPassword;
  // Any other connection type returns the "?" and 0 set above without attaching.
  switch (ConnectionType()) {
    case ibctLocal:
      IBServerProperties->setProtocol(IbServerProperties::Local);
      IBServerProperties->setServerName(QString());
      break;
    case ibctTCPIP: {
      QString server, path;
      SplitConnectionString(DatabaseManager->ConnectionString, &server, &path);
      IBServerProperties->setProtocol(IbServerProperties::TCP);
      IBServerProperties->setServerName(server);
      break;
    }
    default:
      return;
  }
  IBServerProperties->attach();
  try {
    const ServerVersionInfo info = IBServerProperties->fetchVersionInfo();
    *ServerVersion = info.serverVersion;
    *ServerImplementation = info.serverImplementation;
    *ServiceVersion = info.serviceVersion;
  } catch (...) {
    // Detached on both paths so a failed fetch leaves no services attachment behind.
    IBServerProperties->detach();
    throw;
  }
  IBServerProperties->detach();
}

void TdmDBConnection::CheckServerVersion(const QString& clientVersion) {
  FServerType = UnknownServer;
  QString server, path;
  if (ConnectionType() == ibctTCPIP) SplitConnectionString(DatabaseManager->ConnectionString, &server, &path);
  // Cache key "type|server", with the server lowercased and empty for a local connection, so each
  // server is asked once per object.
  const QString known = QString::number(int(ConnectionType())) + QLatin1Char('|') + server.toLower();
  QString serverVersion;
  if (const auto found = FServerVersions.find(known); found != FServerVersions.end()) {
    serverVersion = found->second;
  } else {
    QString implementation;
    int serviceVersion = 0;
    GetServerInfo(&serverVersion, &implementation, &serviceVersion);
    // Only an answer is remembered: "?" (a connection the services cannot
    // reach) is asked again.
    if (serverVersion != QStringLiteral("?")) FServerVersions[known] = serverVersion;
  }
  // A client/server pair with no known type disconnects and throws.
  FServerType = ServerTypeFor(clientVersion, serverVersion);
  if (FServerType == UnknownServer) {
    Disconnect();
    throw Error(PairingRefusedMessage(clientVersion, serverVersion));
  }
}

// --- Brackets ----------------------------------------------------------------

void TdmDBConnection::DoStartTransaction() {
  // Only the step from 0 to 1 starts a transaction; deeper calls just count.
  if (GlobalTransaction->tag == 0) GlobalTransaction->start();
  ++GlobalTransaction->tag;
}

void TdmDBConnection::DoStartReadingTransaction() {
  // A nested reading bracket joins the running transaction with its parameters, so it is not a
  // snapshot.
  if (GlobalTransaction->tag != 0) return DoStartTransaction();
  const QByteArray usual = GlobalTransaction->params();
  GlobalTransaction->setParams(ReadingSnapshot());
  try {
    DoStartTransaction();
  } catch (...) {
    // The usual parameters come back even on failure, so only this one start uses the snapshot.
    GlobalTransaction->setParams(usual);
    throw;
  }
  GlobalTransaction->setParams(usual);
}

void TdmDBConnection::DoCommit() {
  --GlobalTransaction->tag;
  if (GlobalTransaction->tag < 0) throw Error(QStringLiteral("TRANSACTION MANAGEMENT ERROR"));
  // Commits only at the outermost level and only while connected.
  if (GlobalTransaction->tag == 0 && Connected()) GlobalTransaction->commit();
}

void TdmDBConnection::DoRollback(const std::exception& error) {
  --GlobalTransaction->tag;
  if (GlobalTransaction->tag == 0 && Connected()) GlobalTransaction->rollback();
  // Rethrown as a new exception of the same kind. DatabaseError is tested before plain Error so
  // its SQL code and error codes survive; anything else becomes an Error carrying what().
  if (const auto* database = dynamic_cast<const DatabaseError*>(&error))
    throw DatabaseError(database->message(), database->sqlCode(), database->errorCodes());
  if (dynamic_cast<const SilentAbort*>(&error)) throw SilentAbort();
  if (const auto* ordinary = dynamic_cast<const Error*>(&error)) throw Error(ordinary->message());
  throw Error(QString::fromUtf8(error.what()));
}

// --- Timers ------------------------------------------------------------------

void TdmDBConnection::TimerUsersTimer() {
  // Refreshes only an announced presence, so registration is never started from here.
  if (!FPresenceAnnounced || !Connected()) return;
  try {
    DatabaseManager->RegisterUser(GetUserStr());
  } catch (const SilentAbort&) {
  } catch (const Error& error) {
    ShowErrorMessage(error.message());
  } catch (const std::exception& error) {
    ShowErrorMessage(QString::fromUtf8(error.what()));
  }
}

// Errors are shown instead of leaving the timer slot; SilentAbort ends quietly.
void TdmDBConnection::TimerCheckDiskSpaceTimer() {
  try {
    CheckFreeDiskSpace();
  } catch (const SilentAbort&) {
  } catch (const Error& error) {
    ShowErrorMessage(error.message());
  } catch (const std::exception& error) {
    ShowErrorMessage(QString::fromUtf8(error.what()));
  }
}

}  // namespace kelvaro::db
