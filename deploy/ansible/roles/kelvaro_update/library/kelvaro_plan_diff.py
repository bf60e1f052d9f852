#!/usr/bin/python3
# -*- coding: utf-8 -*-
# Shows the changes of an update's outcome document (a dry run's plan, or
# what a run did) in the form Ansible's --diff prints: one line per change,
# the workstation as it was on one side and as it is, or would be, on the
# other. Runs on the controller, where the role keeps the documents.

from __future__ import annotations

DOCUMENTATION = r"""
---
module: kelvaro_plan_diff
short_description: Shows the changes of a Kelvaro update's outcome as a diff
description:
  - Reads the JSON outcome document of a Kelvaro update run on one
    workstation (C(--json)), or of its dry run (C(--dry-run)), and returns
    its changes in the before/after form Ansible's C(--diff) displays.
  - "Each action whose C(change) is true gives one line: a file with its
    version, a registry value with its data, a deleted or recreated key, a
    company's print list. A side where the thing does not exist has no line."
  - "Changes nothing; meant to run on the controller (C(delegate_to: localhost))."
options:
  plan:
    description:
      - The outcome document, as the update wrote it (the role's
        C(kelvaro_outcome), or a kept report read with the file lookup and
        the from_json filter). Only its C(actions) are read.
    type: dict
    required: true
  host:
    description:
      - The workstation the document comes from, named in the diff's headers.
    type: str
    default: ""
notes:
  - "Ansible prints the diff only with C(--diff) (or C(diff: true) on the task)
    and only when the task is changed, so the task must not set
    C(changed_when: false)."
"""

EXAMPLES = r"""
- name: Show what the update would change
  kelvaro_plan_diff:
    plan: "{{ kelvaro_outcome }}"
    host: "{{ inventory_hostname }}"
  delegate_to: localhost
  when: ansible_check_mode and ansible_diff_mode and kelvaro_outcome | length > 0

- name: Show what a kept run changed
  kelvaro_plan_diff:
    plan: "{{ lookup('ansible.builtin.file', 'reports/poste1.json') | from_json }}"
    host: poste1
  delegate_to: localhost
  diff: true
"""

RETURN = r"""
changed:
  description: Whether any action of the document changes the workstation or a database.
  type: bool
  returned: always
changes:
  description: How many actions change the workstation or a database.
  type: int
  returned: always
  sample: 3
diff:
  description: The changes, one line per action, before and after.
  type: dict
  returned: always
  sample:
    before_header: "poste1: avant"
    after_header: "poste1: après"
    before: "C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll  version 1.2.3.9\n"
    after: "C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll  version 2.0.0.0\n"
"""

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.parsing.convert_bool import boolean


def one_line(text) -> str:
    """Text of a field on one line: a diff line that broke in two would pair
    with the wrong line of the other side."""
    if text is None:
        return ""
    return str(text).replace("\r\n", "\\n").replace("\n", "\\n").replace("\r", "\\r")


def file_line(target: str, version) -> str:
    """A file, with its version when the document knows it."""
    version = one_line(version)
    return f"{target}  version {version}" if version else target


def value_line(target: str, data) -> str | None:
    """A registry value with its data; None when the value does not exist
    (the document's null), so that side shows no line at all."""
    return None if data is None else f"{target} = {one_line(data)}"


def list_line(action: dict, target: str) -> str:
    """A company's print list, with its title when the document gives it."""
    company = one_line(action.get("company"))
    title = one_line(action.get("after"))
    line = f"{company}: liste {target}"
    return f"{line} « {title} »" if title else line


def action_sides(action: dict) -> tuple[str | None, str | None]:
    """The line of one changing action on each side: before, after. None on
    a side where the file, value, key or list does not exist.

    In a rollback's document "replace" and "copy" put the older file back:
    before is then the installed version and after the older one, which
    reads the same way here."""
    kind = action.get("action")
    target = one_line(action.get("target"))
    before = action.get("before")
    after = action.get("after")
    if kind == "replace":
        return file_line(target, before), file_line(target, after)
    if kind == "copy":
        # No two versions to compare: the after side still has to differ,
        # or the diff would hide that the file is written.
        rewritten = file_line(target, after) if one_line(after) else f"{target}  (réécrit)"
        return file_line(target, before), rewritten
    if kind == "create":
        return None, file_line(target, after)
    if kind == "create-folder":
        return None, f"{target}  (dossier)"
    if kind == "set-value":
        return value_line(target, before), value_line(target, after)
    if kind == "delete-key":
        return f"{target}  (clé)", None
    if kind == "add-list":
        return None, list_line(action, target)
    if kind == "update-list":
        line = list_line(action, target)
        return line, f"{line}  (texte mis à jour)"
    if kind == "restore-file":
        return target, f"{target}  (remis comme avant la mise à jour)"
    if kind == "remove-file":
        return file_line(target, before), None
    if kind == "remove-folder":
        return f"{target}  (dossier)", None
    if kind == "restore-value":
        # The data the update left is not in the document, only the data
        # put back (null: the value goes).
        current = value_line(target, before) if "before" in action else f"{target}  (donnée de la mise à jour)"
        return current, value_line(target, after)
    if kind == "restore-key":
        return None, f"{target}  (clé)"
    # A kind this module does not know yet still shows as a change rather
    # than going unseen.
    return target, f"{target}  ({one_line(kind)})"


def changing_actions(plan: dict) -> list[dict]:
    """The actions that change the workstation or a database, in the
    document's order: the order the update makes them in, the same in a
    plan and in the run it plans."""
    actions = plan.get("actions") or []
    if not isinstance(actions, list):
        raise ValueError("the document's actions are not a list")
    changing = []
    for action in actions:
        if not isinstance(action, dict):
            raise ValueError(f"an action of the document is not an object: {action!r}")
        if boolean(action.get("change", False), strict=False):
            changing.append(action)
    return changing


def side_text(lines: list[str | None]) -> str:
    """One side of the diff; every line ends with a newline, or Ansible
    marks the last one "No newline at end of file"."""
    return "".join(f"{line}\n" for line in lines if line is not None)


def plan_diff(plan: dict, host: str) -> dict:
    """The diff of the document's changes, with headers naming the host."""
    sides = [action_sides(action) for action in changing_actions(plan)]
    prefix = f"{host}: " if host else ""
    return {
        "before_header": f"{prefix}avant",
        "after_header": f"{prefix}après",
        "before": side_text([before for before, _ in sides]),
        "after": side_text([after for _, after in sides]),
    }


def main():
    module = AnsibleModule(
        argument_spec=dict(
            plan=dict(type="dict", required=True),
            host=dict(type="str", default=""),
        ),
        supports_check_mode=True,
    )
    plan = module.params["plan"]
    try:
        changes = len(changing_actions(plan))
        diff = plan_diff(plan, module.params["host"])
    except ValueError as error:
        module.fail_json(msg=f"not an outcome document of a Kelvaro update: {error}")
    module.exit_json(changed=changes > 0, changes=changes, diff=diff)


if __name__ == "__main__":
    main()
