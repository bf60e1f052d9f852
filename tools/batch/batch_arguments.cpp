/*
 * Turns the command line of the batch update tool into unattended::Options and supplies its help
 * text. ParseArguments resets the options, walks the arguments once and lets each value-taking
 * option consume the argument after it. It takes the single bare argument as the update
 * executable, then checks the combinations that only make sense once every argument is seen. It
 * stops at the first problem, filling the error text and returning false. HelpText only returns
 * the fixed usage text.
 */
#include "batch_arguments.h"

namespace batch {

// Options are reset first, so nothing from an earlier call survives; on failure they may be left
// partly filled, and error is written only when false is returned.
bool ParseArguments(const QStringList& args, unattended::Options* options, QString* error) {
  *options = unattended::Options();
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (arg == QStringLiteral("--answer")) {
      // Advancing i here makes the loop skip the consumed value; with no argument left the value
      // is empty and fails the check, e.g. ["--answer"]: 0+1<1 is false, so the value is empty and
      // an error follows.
      const QString value = i + 1 < args.size() ? args[++i] : QString();
      if (value != QStringLiteral("yes") && value != QStringLiteral("no")) {
        *error = QStringLiteral("--answer takes yes or no");
        return false;
      }
      // Anything other than "yes" was already rejected, so this stores true for "yes" and false
      // for "no"; a repeated --answer overwrites the earlier one.
      options->answer = value == QStringLiteral("yes");
    } else if (arg == QStringLiteral("--json")) {
      // Whatever follows is taken as the file name even if it starts with "--": "--json --dry-run"
      // stores "--dry-run" as the file; only a missing or empty value is refused.
      options->json = i + 1 < args.size() ? args[++i] : QString();
      if (options->json.isEmpty()) {
        *error = QStringLiteral("--json takes a file name");
        return false;
      }
    } else if (arg == QStringLiteral("--dry-run")) {
      options->dryRun = true;
    } else if (arg == QStringLiteral("--rollback")) {
      options->rollback = true;
    } else if (arg == QStringLiteral("--trust")) {
      // Same consuming rule as --json; a repeated --trust keeps the last file, and the clash with
      // --trust-key is checked only after the loop.
      options->trust = i + 1 < args.size() ? args[++i] : QString();
      if (options->trust.isEmpty()) {
        *error = QStringLiteral("--trust takes a public key file");
        return false;
      }
    } else if (arg == QStringLiteral("--trust-key")) {
      options->trustKey = i + 1 < args.size() ? args[++i] : QString();
      if (options->trustKey.isEmpty()) {
        *error = QStringLiteral("--trust-key takes the public key's text");
        return false;
      }
    } else if (arg.startsWith(QStringLiteral("--")) || !options->update.isEmpty()) {
      *error = QStringLiteral("unexpected argument: ") + arg;
      // The first bare argument fills update, so any second one lands here: ["a.exe", "b.exe"]
      // rejects "b.exe"; any unknown word starting with "--", --help included, is rejected the
      // same way.
      return false;
    } else {
      options->update = arg;
    }
  }
  // These checks run after the loop, so the order of the options on the line does not change the
  // outcome.
  if (options->rollback && !options->update.isEmpty()) {
    *error = QStringLiteral("--rollback takes no update executable: it takes back the last update");
    return false;
  }
  if (!options->trust.isEmpty() && !options->trustKey.isEmpty()) {
    *error = QStringLiteral("--trust and --trust-key name the same key: give one");
    return false;
  }
  // Either key form counts, so "--rollback --trust-key X" is refused as well as "--rollback
  // --trust F".
  if (options->rollback && !(options->trust.isEmpty() && options->trustKey.isEmpty())) {
    *error = QStringLiteral("--rollback takes no --trust: it runs no update");
    return false;
  }
  // An empty argument list ends here, since neither update nor rollback was set.
  if (options->update.isEmpty() && !options->rollback) {
    *error = QStringLiteral("no update executable given");
    return false;
  }
  // Reached only when exactly one of update and rollback is chosen and at most one key form is
  // given.
  return true;
}

QString HelpText() {
  // The exit codes and option rules listed here are plain text; changing the parser or the
  // callers' exit codes does not update this text.
  return QStringLiteral(
      "usage: kelvaro-update-batch UPDATE [--answer yes|no] [--trust KEYFILE | --trust-key HEX] [--json FILE] [--dry-run]\n"
      "       kelvaro-update-batch --rollback [--answer yes|no] [--json FILE] [--dry-run]\n"
      "\n"
      "Runs the update that the update executable UPDATE carries (made by\n"
      "kelvaro-pack), without any window, on the workstation of the Wine prefix\n"
      "named by WINEPREFIX (default ~/.wine). The report goes to standard output,\n"
      "message boxes to standard error as \"<kind>: <text>\". When standard error is\n"
      "a terminal, one line shows which company the run is on.\n"
      "\n"
      "With --rollback it takes the last update that ended well on this workstation\n"
      "back instead, as one unit: each file it replaced comes back (bytes, times,\n"
      "owner and mode), the files and folders it created go, the registry values it\n"
      "set get their data back. It is refused, changing nothing, when a file the\n"
      "update wrote was changed since. The companies' print lists stay as they are.\n"
      "\n"
      "Options:\n"
      "  --answer yes|no  the answer to every question the update asks, such as\n"
      "                   replacing a library that is not older (default: no)\n"
      "  --trust KEYFILE  run the update only if the key in KEYFILE (NAME.public\n"
      "                   of kelvaro-pack --new-key) signed it\n"
      "  --trust-key HEX  the same, the key given as its text: the 64 hexadecimal\n"
      "                   digits of NAME.public's second line (nothing to copy to\n"
      "                   the workstation first)\n"
      "  --json FILE      also write the outcome, the exit code, the report, the\n"
      "                   messages, per company the print lists added and updated\n"
      "                   and the failures, and the list of actions (what the run\n"
      "                   did, or would do), as one JSON document; FILE - writes\n"
      "                   it on standard output instead of the report\n"
      "  --dry-run        change nothing: make the same checks, then print what the\n"
      "                   update would do (files replaced or kept with their\n"
      "                   versions, questions and their answers, registry values,\n"
      "                   companies reached, print lists added or updated) and\n"
      "                   how it would end; exit codes 0, 10 and 11 below\n"
      "  --rollback       take the last update back (see above)\n"
      "  --help           show this help and exit\n"
      "  --version        show the version and exit\n"
      "\n"
      "Exit codes:\n"
      "  0   the update is done\n"
      "  1   the update failed (the report says where), or the update is damaged\n"
      "      or, with --trust, not signed by that key: nothing was changed\n"
      "  2   the update was not done: a question was answered no\n"
      "  3   the update is done with warnings: lists of some companies were not\n"
      "      installed (a database that cannot be reached, for example)\n"
      "  4   nothing to do here: the update names no product this tool updates,\n"
      "      or the Firebird client was refused\n"
      "  5   the Wine prefix belongs to another user: nothing was changed\n"
      "  6   busy: another copy of the update is running, or another program\n"
      "      works on the installation (the message names it): nothing was\n"
      "      changed; run it again once that one has ended\n"
      "  64  bad arguments (a key file that cannot be read), an update that cannot\n"
      "      be read or carries no files,\n"
      "      or no Wine prefix at WINEPREFIX\n"
      "\n"
      "With --rollback: 0 the last update is taken back; 1 it could not be (a\n"
      "file changed since, a step that failed): everything is as before the\n"
      "rollback; 4 nothing to take back; 5, 6 and 64 as above.\n"
      "\n"
      "With --dry-run, once the update's routine is planned (nothing was changed):\n"
      "  0   the update would change nothing here (up to date, a question answered\n"
      "      no)\n"
      "  10  the update would change this workstation or a company's print lists\n"
      "  11  the update would fail (the plan says where)\n"
      "and before that, the codes above, as the update itself would end: 1 (a\n"
      "damaged update, or one not signed by the --trust key), 4, 5, 6 or 64: no\n"
      "plan was made.\n");
}

}  // namespace batch
