#!/usr/bin/python3
# -*- coding: utf-8 -*-
# What a workstation has of Kelvaro, as Ansible facts: the installed
# products and their program's version, the last update that ended well,
# whether a run was interrupted. kelvaro-inspect reads them from the Wine
# prefix; this module only runs it and hands its document to Ansible, so
# that the facts and the programs never disagree on how they are found.

from __future__ import annotations

DOCUMENTATION = r"""
---
module: kelvaro_facts
short_description: Gathers the Kelvaro facts of a workstation
description:
  - "Runs C(kelvaro-inspect facts) on the workstation and returns the JSON
    document it prints as the fact C(kelvaro) (C(ansible_facts.kelvaro)):
    C(products) (each with C(name), C(program) and C(version)),
    C(lastUpdate) (C(date), C(update), C(product); null when no update
    ended well there) and C(interruptedRun)."
  - "In templates, read C(lastUpdate['update']): C(lastUpdate.update) is the
    dictionary's own update method to Jinja."
  - Changes nothing, in check mode or not.
options:
  inspect:
    description:
      - The kelvaro-inspect program on the workstation, a command name found
        on PATH or a full path.
    type: str
    default: kelvaro-inspect
  wineprefix:
    description:
      - The Wine prefix to read, given to kelvaro-inspect as WINEPREFIX.
        Empty, kelvaro-inspect's own default (~/.wine of the user it runs as).
    type: str
    default: ""
notes:
  - kelvaro-inspect reads the prefix of the user it runs as; use C(become_user)
    with the prefix's owner as for the update itself.
"""

EXAMPLES = r"""
- name: Find what the workstation has of Kelvaro
  kelvaro_facts:
    wineprefix: "{{ kelvaro_wineprefix }}"

- name: Show the installed versions
  ansible.builtin.debug:
    msg: "{{ ansible_facts.kelvaro.products | map(attribute='version') | list }}"
"""

RETURN = r"""
ansible_facts:
  description: The facts found.
  returned: success
  type: complex
  contains:
    kelvaro:
      description: The document kelvaro-inspect facts printed.
      type: dict
      sample:
        products:
          - name: Torvida
            program: "C:\\WKelvaro\\Torvida\\Programs\\WKTorvida2.dll"
            version: 1.2.3.9
        lastUpdate:
          date: "2026-12-13T10:00:00"
          update: MajTorvida
          product: Torvida
        interruptedRun: false
"""

import json
import os

from ansible.module_utils.basic import AnsibleModule


def inspect_command(module: AnsibleModule) -> list[str]:
    """The command to run. The program is looked for first, so that a
    workstation without kelvaro-inspect fails saying so, not with a system
    error number."""
    program = module.params["inspect"]
    if os.sep in program:
        if not os.access(program, os.X_OK):
            module.fail_json(msg=f"{program} is not installed on the workstation (no such executable file)",
                             cmd=[program, "facts"])
        return [program, "facts"]
    found = module.get_bin_path(program, required=False)
    if not found:
        module.fail_json(msg=f"{program} is not installed on the workstation "
                             f"(not found on PATH {os.environ.get('PATH', '')})",
                         cmd=[program, "facts"])
    return [found, "facts"]


def inspect_environment(module: AnsibleModule) -> dict[str, str]:
    """WINEPREFIX only when one is named: otherwise kelvaro-inspect keeps its
    own default, as the update does."""
    prefix = module.params["wineprefix"]
    return {"WINEPREFIX": prefix} if prefix else {}


def first_lines(text: str, count: int = 10) -> str:
    """The start of a program's error output: what explains a failure comes
    first, and a message of hundreds of lines hides it."""
    return "\n".join(text.strip().splitlines()[:count])


def read_document(stdout: str) -> dict:
    """The facts document; ValueError when the output is not one JSON object."""
    document = json.loads(stdout)
    if not isinstance(document, dict):
        raise ValueError(f"a JSON {type(document).__name__}, not an object")
    return document


def main():
    module = AnsibleModule(
        argument_spec=dict(
            inspect=dict(type="str", default="kelvaro-inspect"),
            wineprefix=dict(type="str", default=""),
        ),
        supports_check_mode=True,
    )
    command = inspect_command(module)
    rc, stdout, stderr = module.run_command(command, environ_update=inspect_environment(module))
    shown = " ".join(command)
    if rc != 0:
        module.fail_json(msg=f"{shown} failed with exit code {rc}: {first_lines(stderr) or '(no error output)'}",
                         cmd=command, rc=rc, stdout=stdout, stderr=stderr)
    try:
        document = read_document(stdout)
    except ValueError as error:
        # What came instead says most: a message of the program or of Wine
        # on standard output, or a document cut short.
        module.fail_json(msg=f"{shown} did not print a JSON object ({error}); it printed: "
                             f"{first_lines(stdout, 3) or '(nothing)'}; its error output: "
                             f"{first_lines(stderr) or '(none)'}",
                         cmd=command, rc=rc, stdout=stdout, stderr=stderr)
    module.exit_json(changed=False, ansible_facts={"kelvaro": document})


if __name__ == "__main__":
    main()
