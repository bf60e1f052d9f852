# -*- coding: utf-8 -*-
# The roll-out's summary: one row per workstation of the play, with its
# outcome, the program's version before and after, and the first line of
# its failure, printed at the end of the playbook and kept as a CSV file;
# and each workstation's JSON outcome, written on the controller as soon as
# the role has it.
# The play recap only counts tasks; this says, for each workstation, where
# the update left it, including those the play never got to.

from __future__ import annotations

DOCUMENTATION = r"""
name: kelvaro_summary
type: aggregate
short_description: One row per workstation of a Kelvaro roll-out, printed and kept as CSV
description:
  - Collects the fact C(kelvaro_summary) the kelvaro_update role sets on each
    host (C(outcome), C(before), C(after), C(failure), C(file)) and, at the
    end of the playbook, prints a table of every host of the plays and
    writes the same rows to the CSV file named by C(file)
    (host,outcome,version_before,version_after,failure), replacing it whole.
  - With the row, the role gives the workstation's outcome document
    (C(document)) and where it goes (C(report)), and it is written there at
    once, as JSON, whole or not at all.
  - A host that failed or was unreachable before the role set its fact has
    the outcome C(failed) or C(unreachable), with the first line of the
    task's message; a host the play never got to (stopped by
    C(max_fail_percentage), or a serial batch never run) has C(not-reached).
  - Failures of tasks with C(ignore_errors), and failures a C(rescue) dealt
    with, are not failures of the host.
requirements:
  - enabled in ansible.cfg (callbacks_enabled = kelvaro_summary)
"""

import csv
import json
import os
import tempfile

from ansible.plugins.callback import CallbackBase

FACT = "kelvaro_summary"
# Set with it by the role: the run's registered result and its JSON outcome.
RUN_FACT = "kelvaro_run"
OUTCOME_FACT = "kelvaro_outcome"
CSV_HEADER = ("host", "outcome", "version_before", "version_after", "failure")
TABLE_HEADER = ("HOST", "OUTCOME", "VERSION BEFORE", "VERSION AFTER", "FAILURE")


def first_line(message) -> str:
    """The first non-empty line of a message: a task's msg is a string or,
    as the role's failure is, a list whose first item says what failed."""
    if message is None:
        return ""
    if isinstance(message, (list, tuple)):
        for item in message:
            line = first_line(item)
            if line:
                return line
        return ""
    for line in str(message).splitlines():
        if line.strip():
            return line.strip()
    return ""


def field(value) -> str:
    """A fact's field as a cell: nothing for a missing value rather than
    the word None."""
    return "" if value is None else str(value)


def first_failure(document: dict, run: dict) -> str:
    """What went wrong, in one line: the report's first failure, else what
    the run said on its error output, else a company's failure, else the
    report itself."""
    candidates = [action.get("detail") for action in document.get("actions") or []
                  if isinstance(action, dict) and action.get("action") == "failure"]
    candidates += run.get("stderr_lines") or []
    candidates += company_failures(document)
    candidates += document.get("report") or []
    for candidate in candidates:
        words = str(candidate or "").split()
        if words:
            return " ".join(words)
    return ""


def company_failures(document: dict) -> list[str]:
    """Each company's failures, as the report says them."""
    return [" ".join(str(failure).split()) for company in document.get("companies") or [] if isinstance(company, dict)
            for failure in company.get("failures") or [] if str(failure).strip()]


def outcome_fields(document: dict, run: dict, clean: bool) -> dict:
    """A workstation's row from its run: the outcome, the program's version
    before and after, and, unless the run ended cleanly, its first failure."""
    program = document.get("program") if isinstance(document.get("program"), dict) else {}
    warned = "warning" in (document.get("outcome"), document.get("plannedOutcome"))
    return {"outcome": document.get("outcome") or f"exit code {run.get('rc')}",
            "before": program.get("before") or "",
            "after": program.get("after") or "",
            "failure": "" if clean else first_failure(document, run),
            "warnings": company_failures(document) if warned else []}


def summary_row(host: str, summary: dict) -> tuple[str, ...]:
    return (host, field(summary.get("outcome")), field(summary.get("before")), field(summary.get("after")),
            first_line(summary.get("failure")))


def table_lines(rows: list[tuple[str, ...]]) -> list[str]:
    """The rows as aligned columns under their header; the last column,
    often the longest, is not padded."""
    lines = [TABLE_HEADER] + rows
    widths = [max(len(line[column]) for line in lines) for column in range(len(TABLE_HEADER) - 1)]
    return ["  ".join([cell.ljust(width) for cell, width in zip(line, widths)] + [line[-1]]).rstrip()
            for line in lines]


def replace_file(path: str, write, durable: bool) -> None:
    """Writes the file through a temporary one renamed over it: a reader
    sees the last file or this one, never half of one. write(stream) fills
    the temporary file; durable: forced to the disk before the rename."""
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=f".{os.path.basename(path)}.", suffix=".tmp")
    try:
        with os.fdopen(handle, "w", encoding="utf-8", newline="") as stream:
            write(stream)
            if durable:
                stream.flush()
                os.fsync(stream.fileno())
        # mkstemp makes the file private; a report is as readable as any
        # file the user writes.
        os.chmod(temporary, 0o666 & ~current_umask())
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise


def write_csv_atomically(path: str, rows: list[tuple[str, ...]]) -> None:
    """The summary, kept for the next roll-out's comparison."""
    def write(stream):
        # Unix line ends: the file is read on the controller, by people and
        # by shell tools, more than by spreadsheets.
        writer = csv.writer(stream, lineterminator="\n")
        writer.writerow(CSV_HEADER)
        writer.writerows(rows)

    replace_file(path, write, durable=True)


def write_json_atomically(path: str, document: dict) -> None:
    """A workstation's outcome as its JSON file, whole or not at all, as the
    update itself writes it. Not forced to the disk: the callback runs in
    the play's own process, one host after the other, and a report a power
    cut loses is written again by the next run."""
    text = json.dumps(document, indent=4, sort_keys=True, ensure_ascii=False) + "\n"
    replace_file(path, lambda stream: stream.write(text), durable=False)


def current_umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "aggregate"
    CALLBACK_NAME = "kelvaro_summary"
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self, display=None):
        super().__init__(display=display)
        self._play_hosts: set[str] = set()
        self._summaries: dict[str, dict] = {}
        # The last failure of each host: (outcome, first line of its msg).
        self._failures: dict[str, tuple[str, str]] = {}

    # With serial, the play starts again for each batch, the inventory
    # restricted to that batch: the restriction is ignored so that the hosts
    # of batches never run are listed too. A limit (--limit) still applies:
    # the hosts it leaves out are not part of the roll-out.
    def v2_playbook_on_play_start(self, play):
        try:
            inventory = play.get_variable_manager()._inventory
            hosts = inventory.get_hosts(play.hosts, ignore_restrictions=True)
        except Exception as error:  # a summary without the unreached hosts beats no summary
            self._display.warning(f"kelvaro_summary: the hosts of play {play.get_name()} are unknown: {error}")
            return
        self._play_hosts.update(host.get_name() for host in hosts)

    def v2_runner_on_ok(self, result):
        self._keep_summary(result)

    def v2_runner_item_on_ok(self, result):
        # set_fact in a loop: the facts are in each item's result only.
        self._keep_summary(result)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        if not ignore_errors:
            self._failures[result._host.get_name()] = ("failed", first_line(result._result.get("msg")))

    def v2_runner_on_unreachable(self, result):
        if not getattr(result._task, "ignore_unreachable", False):
            self._failures[result._host.get_name()] = ("unreachable", first_line(result._result.get("msg")))

    def _keep_summary(self, result):
        facts = result._result.get("ansible_facts")
        summary = facts.get(FACT) if isinstance(facts, dict) else None
        if not isinstance(summary, dict):
            return
        # The role gives the run and its outcome document beside the row's
        # places: the row is made here, and the document is written as soon
        # as it is known, whatever happens to the play afterwards.
        document = facts.get(OUTCOME_FACT)
        run = facts.get(RUN_FACT)
        if isinstance(document, dict) and isinstance(run, dict):
            # A template may give the flag as text.
            clean = str(summary.get("clean")).strip().lower() in ("true", "1", "yes")
            summary = dict(summary, **outcome_fields(document, run, clean))
            report = field(summary.get("report"))
            if report and document:
                try:
                    write_json_atomically(report, document)
                except OSError as error:
                    self._display.warning(f"kelvaro_summary: {report} could not be written: {error}")
        self._summaries[result._host.get_name()] = summary

    def v2_playbook_on_stats(self, stats):
        rows = self._rows(stats)
        self._display.banner("KELVARO SUMMARY")
        for line in table_lines(rows):
            self._display.display(line)
        self._display.display("")
        # Updated, or to be updated, with the print lists of some companies
        # not installed: each company's failure, host by host.
        warnings = [(host, line) for host, summary in sorted(self._summaries.items())
                    for line in summary.get("warnings") or []]
        if warnings:
            self._display.display("Warnings: updated, but print lists of some companies were not installed")
            for host, line in warnings:
                self._display.display(f"  {host}: {line}")
            self._display.display("")
        path = self._csv_path()
        if not path:
            return
        try:
            write_csv_atomically(path, rows)
        except OSError as error:
            self._display.warning(f"kelvaro_summary: {path} could not be written: {error}")

    def _rows(self, stats) -> list[tuple[str, ...]]:
        hosts = self._play_hosts | set(self._summaries) | set(self._failures)
        return [self._row(host, stats) for host in sorted(hosts)]

    def _row(self, host: str, stats) -> tuple[str, ...]:
        # The role's own summary says more than any task's failure, also of
        # a host that failed after setting it.
        if host in self._summaries:
            return summary_row(host, self._summaries[host])
        # A failure a rescue dealt with is in the recap as rescued, not as a
        # failure: the host went on.
        failed = stats.failures.get(host, 0) or stats.dark.get(host, 0)
        if failed and host in self._failures:
            outcome, line = self._failures[host]
            return (host, outcome, "", "", line)
        return (host, "not-reached", "", "", "")

    def _csv_path(self) -> str:
        """The file the role named; hosts sorted so that the choice is the
        same from one run to the next, should two rows disagree."""
        for host in sorted(self._summaries):
            path = field(self._summaries[host].get("file"))
            if path:
                return path
        return ""
